// The article viewer: scroll units and ranges, the keys and the notifications to the
// parent, painting in the viewer colour, and the shared font with its dialog.
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include "ui/article_viewer.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

// The viewer's parent: records what the viewer asks for.
class Parent : public QWidget, public NotificationTarget {
public:
    void HandleNotification(int childId, int code) override {
        notes.push_back({childId, code});
    }
    std::vector<std::pair<int, int>> notes;
};

class ViewerTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateViewerFont();
        parent.resize(600, 600);
        viewer = new ArticleViewer(&parent, 203);
        parent.show();
    }
    // Sizes the viewer so that its text area is exactly rows lines high and columns wide.
    void SizeInUnits(int columns, int rows) {
        viewer->UpdateScrollRanges(false);
        const int extraW = viewer->width() - viewer->viewport()->width();
        const int extraH = viewer->height() - viewer->viewport()->height();
        viewer->resize(columns * viewer->UnitWidth() + extraW, rows * viewer->UnitHeight() + extraH);
        Settle();
    }
    void Lines(int count, const std::string& text = "line") {
        lines.Clear();
        for (int i = 0; i < count; ++i) lines.Add(text + " " + std::to_string(i));
        viewer->SetLines(&lines);
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(viewer, &event);
    }

    Parent parent;
    ArticleViewer* viewer = nullptr;
    TextList lines;
};

TEST_F(ViewerTest, UnitsComeFromTheExtentOfX) {
    const QFontMetrics metrics(GetViewerFonts().viewerFont);
    viewer->UpdateScrollRanges(false);
    EXPECT_EQ(viewer->UnitWidth(), metrics.horizontalAdvance(QLatin1Char('X')));
    EXPECT_EQ(viewer->UnitHeight(), metrics.height());
}

TEST_F(ViewerTest, TheLastLineCanBeScrolledFullyIntoView) {
    SizeInUnits(40, 30);
    Lines(100);
    EXPECT_EQ(viewer->TextRows(), 100);
    // Lines 70 to 99 fill the 30-line page at the bottom: the last line is not cut off.
    EXPECT_EQ(viewer->VerticalRange(), 70);
    Lines(20);
    EXPECT_EQ(viewer->VerticalRange(), 0);
}

TEST_F(ViewerTest, NoLinesGiveNoRangesAndPaintNothing) {
    SizeInUnits(40, 30);
    EXPECT_EQ(viewer->LineCount(), 0);
    Lines(0);
    EXPECT_EQ(viewer->LineCount(), 0);
    EXPECT_EQ(viewer->VerticalRange(), 0);
    EXPECT_EQ(viewer->HorizontalRange(), 0);
    const QImage shot = viewer->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), viewer->viewport()->palette().color(QPalette::Base));
}

TEST_F(ViewerTest, PageDownAtTheBottomAndPageUpAtTheTopAskTheParent) {
    SizeInUnits(40, 30);
    Lines(100);
    Press(Qt::Key_PageUp);
    EXPECT_EQ(parent.notes, (std::vector<std::pair<int, int>>{{203, kViewerPreviousItem}}));
    Press(Qt::Key_PageDown);
    EXPECT_EQ(viewer->VerticalPosition(), 30);
    Press(Qt::Key_PageDown);
    Press(Qt::Key_PageDown);
    EXPECT_EQ(viewer->VerticalPosition(), 70);
    EXPECT_EQ(parent.notes.size(), 1u);
    Press(Qt::Key_PageDown);  // at the bottom: no scrolling, the next item instead
    EXPECT_EQ(viewer->VerticalPosition(), 70);
    ASSERT_EQ(parent.notes.size(), 2u);
    EXPECT_EQ(parent.notes[1], (std::pair<int, int>{203, kViewerNextItem}));
    Press(Qt::Key_PageUp);
    EXPECT_EQ(viewer->VerticalPosition(), 40);
}

TEST_F(ViewerTest, HomeEndAndArrowsMoveByLinesAndColumns) {
    SizeInUnits(10, 10);
    Lines(50, std::string(60, 'W'));
    ASSERT_GT(viewer->HorizontalRange(), 0);
    viewer->ScrollTo(3, 7);
    Press(Qt::Key_Home);
    EXPECT_EQ(viewer->HorizontalPosition(), 0);
    EXPECT_EQ(viewer->VerticalPosition(), 7);
    Press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(viewer->VerticalPosition(), viewer->VerticalRange());
    EXPECT_EQ(viewer->HorizontalPosition(), 0);
    Press(Qt::Key_End);
    EXPECT_EQ(viewer->HorizontalPosition(), viewer->HorizontalRange());
    Press(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(viewer->VerticalPosition(), 0);
    Press(Qt::Key_Down);
    Press(Qt::Key_Left);
    EXPECT_EQ(viewer->VerticalPosition(), 1);
    EXPECT_EQ(viewer->HorizontalPosition(), viewer->HorizontalRange() - 1);
    // At the right end the widest line's last character is inside the window.
    const int shownRight = viewer->UnitWidth() / 2 +
                           (viewer->TextColumns() - viewer->HorizontalRange()) * viewer->UnitWidth();
    EXPECT_LE(shownRight, viewer->viewport()->width());
}

TEST_F(ViewerTest, PaintsInTheViewerColour) {
    SizeInUnits(40, 10);
    GetSettings().viewerColour = 0x0000FF;  // red, as 0x00BBGGRR
    Lines(5, std::string(30, '#'));
    const QImage shot = viewer->viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        }
    }
    EXPECT_GT(red, 50);
}

TEST_F(ViewerTest, FixedFontTakesEffectAtPaintButColumnsWaitForTheNextMeasure) {
    SizeInUnits(40, 10);
    Lines(3, std::string(50, 'i'));
    const int columns = viewer->TextColumns();
    GetViewerFontState().useFixedFont = true;
    EXPECT_EQ(PaintFont(), GetViewerFonts().fixedFont);
    viewer->UpdateScrollRanges(false);
    EXPECT_EQ(viewer->TextColumns(), columns);
    viewer->SetLines(&lines);
    EXPECT_NE(viewer->TextColumns(), columns);  // 'i' is narrow only in the proportional font
}

TEST_F(ViewerTest, ClearLinesEmptiesTheShownList) {
    Lines(4);
    viewer->ClearLines();
    EXPECT_EQ(lines.Count(), 0u);
    EXPECT_EQ(viewer->ShownLines(), &lines);
    EXPECT_EQ(viewer->LineCount(), 0);
}

TEST_F(ViewerTest, FontDialogChangesTheSharedFontAndColourOnlyOnOk) {
    FontDescription chosen;
    chosen.faceName = "DejaVu Sans Mono";
    chosen.height = -15;
    chosen.weight = 700;
    dialogs->PushResult(kAnswerCancel);
    viewer->ChooseViewerFont();
    EXPECT_EQ(GetViewerFontState().fontDescription, FontDescription{});
    dialogs->Push({kAnswerOk, "", chosen, 0x00FF00});
    viewer->ChooseViewerFont();
    EXPECT_EQ(GetViewerFontState().fontDescription, chosen);
    EXPECT_EQ(GetSettings().viewerColour, 0x00FF00);
    EXPECT_EQ(GetViewerFonts().viewerFont.pixelSize(), 15);
    EXPECT_EQ(GetViewerFonts().viewerFont.weight(), QFont::Bold);
    ASSERT_EQ(dialogs->records.size(), 2u);
    EXPECT_EQ(dialogs->records[0].kind, ScriptedDialogs::Record::Kind::kFont);
    EXPECT_EQ(dialogs->records[0].text, "System");  // what was offered
}

TEST(ViewerFontTest, DescriptionsMapToFontsAndBack) {
    FontDescription d;
    d.faceName = "Courier New";
    d.height = -13;
    d.weight = 700;
    d.italic = 1;
    d.pitchAndFamily = 0x31;  // fixed pitch, modern
    const QFont font = FontFromDescription(d);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    const FontDescription back = DescriptionFromFont(font);
    EXPECT_EQ(back.height, -13);
    EXPECT_EQ(back.weight, 700);
    EXPECT_EQ(back.italic, 1);
    EXPECT_EQ(back.faceName, "Courier New");
    // "System" is the system's own font, not a face that would fall back at random.
    EXPECT_EQ(FontFromDescription(FontDescription{}).pixelSize(), 12);
    // Positive heights are character cells: the font fits in them.
    d.height = 20;
    EXPECT_LE(QFontMetrics(FontFromDescription(d)).height(), 20);
    EXPECT_EQ(ValueFromColour(ColourFromValue(0x00123456)), 0x00123456);
    EXPECT_EQ(ColourFromValue(0x0000FF), QColor(255, 0, 0));
}

TEST(ViewerFontTest, StartUpColourIsTheWindowTextColourUntilASettingReplacesIt) {
    ResetSettings();
    InitViewerFonts();
    EXPECT_EQ(GetSettings().viewerColour,
              ValueFromColour(QApplication::palette().color(QPalette::WindowText)));
    ApplySettingLine("viewer-colour = 255");
    EXPECT_EQ(GetSettings().viewerColour, 255);
    ResetSettings();
}

}  // namespace
}  // namespace norvane::windows_test
