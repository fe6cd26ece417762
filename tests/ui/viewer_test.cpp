// The article viewer: scroll units and ranges, the keys and the notifications to the
// parent, painting in the viewer colour or the palette's, the shared font with its dialog and
// zoom, selection and copy, find, and what a screen reader reads.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include "ui/article_viewer.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

// The viewer's parent: records what the viewer asks for.
class Parent : public QWidget, public NotificationTarget, public CommandTarget {
public:
    // The id tells which child spoke, so tests compare whole pairs such as {203, kViewerNextItem}.
    void HandleNotification(int childId, int code) override {
        notes.push_back({childId, code});
    }
    bool HandleCommand(int id) override {
        commands.push_back(id);
        // With takeCommands set to false the command counts as not handled, and the viewer's Copy
        // key then writes the clipboard itself.
        return takeCommands;
    }
    std::vector<std::pair<int, int>> notes;
    std::vector<int> commands;
    bool takeCommands = true;
};

// The pixels of an image near a colour.
int PixelsNear(const QImage& shot, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The three channels must all lie less than 40 from the wanted colour. For 240 that
            // accepts 201 to 255, so solid strokes count while the half-blended edges of
            // antialiased glyphs mostly drop out.
            if (std::abs(c.red() - colour.red()) < 40 &&
                std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

// Sets the application's palette for one test and puts the old one back.
class PaletteForTest {
public:
    // saved_ is filled before the new palette is set, so it holds the one to go back to. Base and
    // Text are what the viewer paints with; Window and WindowText change along so that the palette
    // stays consistent as a theme.
    PaletteForTest(const QColor& base, const QColor& text) : saved_(QApplication::palette()) {
        QPalette palette = saved_;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, base);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
    }
    // Runs at the end of the enclosing block, also when a failed ASSERT leaves the test early, so
    // no later test sees the changed colours.
    ~PaletteForTest() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

// One viewer inside a recording parent, on top of the fresh program-wide state that WindowsTest
// sets up. The viewer keeps a pointer to the fixture's lines, so a test that changes the list has
// to hand it over again with SetLines to get it measured.
class ViewerTest : public WindowsTest {
protected:
    void SetUp() override {
        // The base goes first: it resets the font records and lets InitViewerFonts find the
        // fixed-pitch base font, from which CreateViewerFont builds. The other way round the reset
        // would throw the new font away.
        WindowsTest::SetUp();
        CreateViewerFont();
        parent.resize(600, 600);
        // The parent widget owns the viewer and deletes it, so the fixture keeps a plain pointer.
        // 203 is the id that comes back in the parent's notes.
        viewer = new ArticleViewer(&parent, 203);
        parent.show();
    }
    // Sizes the viewer so that its text area is exactly rows lines high and columns wide.
    void SizeInUnits(int columns, int rows) {
        // The units must be known before they are multiplied below; false leaves the text
        // unmeasured. The extra width and height are what frame and scroll bars take from the
        // widget, so 40 columns and 30 rows give a viewport of exactly 40 by 30 units and
        // PageRows() is 30.
        viewer->UpdateScrollRanges(false);
        const int extraW = viewer->width() - viewer->viewport()->width();
        const int extraH = viewer->height() - viewer->viewport()->height();
        viewer->resize(columns * viewer->UnitWidth() + extraW, rows * viewer->UnitHeight() + extraH);
        // Lets pending layout and resize events run, so that the viewport has its new size before
        // a test reads a range.
        Settle();
    }
    void Lines(int count, const std::string& text = "line") {
        lines.Clear();
        for (int i = 0; i < count; ++i) lines.Add(text + " " + std::to_string(i));
        viewer->SetLines(&lines);
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = QString()) {
        // The event goes straight to the viewer and is handled before sendEvent returns, so
        // neither focus nor an event loop is needed. The text matters for the slash, which the
        // viewer recognises by its text and not by its key code.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(viewer, &event);
    }
    // The viewport point inside character column of line (both as shown now).
    QPoint At(int line, int column) const {
        // One pixel in from the left edge is still in the left half of the character, so
        // PositionAt gives this column back and not the next one. On an empty line the box is a
        // space wide, so a point exists there too.
        const QRect box = viewer->CharacterRect({line, column});
        return QPoint(box.left() + 1, box.center().y());
    }

    Parent parent;
    ArticleViewer* viewer = nullptr;
    TextList lines;
};

TEST_F(ViewerTest, UnitsComeFromTheExtentOfX) {
    // Both units are taken from the proportional viewer font, here at its normal size because no
    // zoom is set.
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
    // Twenty lines are fewer than the page of 30, and the difference of -10 is held at 0.
    Lines(20);
    EXPECT_EQ(viewer->VerticalRange(), 0);
}

TEST_F(ViewerTest, NoLinesGiveNoRangesAndPaintNothing) {
    SizeInUnits(40, 30);
    // No list has been set yet, so this covers the null pointer; Lines(0) below covers a list that
    // exists but is empty.
    EXPECT_EQ(viewer->LineCount(), 0);
    Lines(0);
    EXPECT_EQ(viewer->LineCount(), 0);
    EXPECT_EQ(viewer->VerticalRange(), 0);
    EXPECT_EQ(viewer->HorizontalRange(), 0);
    // Grabbing renders the viewport into an image, which runs paintEvent with no lines to draw.
    // What remains is the filled background.
    const QImage shot = viewer->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), viewer->viewport()->palette().color(QPalette::Base));
}

TEST_F(ViewerTest, PageDownAtTheBottomAndPageUpAtTheTopAskTheParent) {
    SizeInUnits(40, 30);
    Lines(100);
    // A fresh text stands at the top, so there is nothing to scroll and the very first Page Up
    // already asks for the previous item.
    Press(Qt::Key_PageUp);
    EXPECT_EQ(parent.notes, (std::vector<std::pair<int, int>>{{203, kViewerPreviousItem}}));
    Press(Qt::Key_PageDown);
    EXPECT_EQ(viewer->VerticalPosition(), 30);
    // This press goes from 30 to 60. The next one asks for 90, which the scroll bar cuts to its
    // maximum of 70, and as it still moved the text it sends no note.
    Press(Qt::Key_PageDown);
    Press(Qt::Key_PageDown);
    EXPECT_EQ(viewer->VerticalPosition(), 70);
    EXPECT_EQ(parent.notes.size(), 1u);
    Press(Qt::Key_PageDown);  // at the bottom: no scrolling, the next item instead
    EXPECT_EQ(viewer->VerticalPosition(), 70);
    ASSERT_EQ(parent.notes.size(), 2u);
    EXPECT_EQ(parent.notes[1], (std::pair<int, int>{203, kViewerNextItem}));
    // A page back from the bottom is 70 - 30 = 40; the notification before it has not moved the
    // text.
    Press(Qt::Key_PageUp);
    EXPECT_EQ(viewer->VerticalPosition(), 40);
}

TEST_F(ViewerTest, HomeEndAndArrowsMoveByLinesAndColumns) {
    SizeInUnits(10, 10);
    // Sixty wide letters overflow a window ten units across, so there is something to scroll
    // sideways; the assertion below makes sure of that before the End key is judged.
    Lines(50, std::string(60, 'W'));
    ASSERT_GT(viewer->HorizontalRange(), 0);
    viewer->ScrollTo(3, 7);
    Press(Qt::Key_Home);
    EXPECT_EQ(viewer->HorizontalPosition(), 0);
    EXPECT_EQ(viewer->VerticalPosition(), 7);
    // With Control the key works on the vertical bar alone, without it on the horizontal one
    // alone. That is why the other position is checked after the key as well.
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
    // The earlier End left the view at the right end, and Control+Home did not touch the column,
    // so Left steps back from the maximum by one.
    EXPECT_EQ(viewer->HorizontalPosition(), viewer->HorizontalRange() - 1);
    // At the right end the widest line's last character is inside the window.
    const int shownRight = viewer->UnitWidth() / 2 +
                           (viewer->TextColumns() - viewer->HorizontalRange()) * viewer->UnitWidth();
    // The text starts half a unit in, and at the full range TextColumns() - HorizontalRange()
    // columns are left to show. In this ten-unit window that comes to nine columns and a half
    // unit, which fits.
    EXPECT_LE(shownRight, viewer->viewport()->width());
}

TEST_F(ViewerTest, PaintsInTheViewerColour) {
    SizeInUnits(40, 10);
    GetSettings().viewerColour = 0x0000FF;  // red, as 0x00BBGGRR
    // Without this flag ViewerTextColour ignores the stored value and takes the palette's text
    // colour.
    GetSettings().viewerColourChosen = true;
    Lines(5, std::string(30, '#'));
    const QImage shot = viewer->viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The limits are loose because glyph edges blend into the background; the strokes
            // themselves come close enough to pure red.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        }
    }
    EXPECT_GT(red, 50);
}

TEST_F(ViewerTest, FixedFontTakesEffectAtPaintButColumnsWaitForTheNextMeasure) {
    SizeInUnits(40, 10);
    Lines(3, std::string(50, 'i'));
    // Measured while the proportional font is in use, in units of its "X".
    const int columns = viewer->TextColumns();
    // Setting the flag is enough for painting, since PaintFont looks at it on each call.
    GetViewerFontState().useFixedFont = true;
    EXPECT_EQ(PaintFont(), GetViewerFonts().fixedFont);
    // With false the page and the units are worked out anew but the widest line is not, so the
    // column count still belongs to the old font. SetLines below measures with the font that now
    // paints.
    viewer->UpdateScrollRanges(false);
    EXPECT_EQ(viewer->TextColumns(), columns);
    viewer->SetLines(&lines);
    EXPECT_NE(viewer->TextColumns(), columns);  // 'i' is narrow only in the proportional font
}

TEST_F(ViewerTest, ClearLinesEmptiesTheShownList) {
    Lines(4);
    viewer->ClearLines();
    // The viewer works on the caller's own list and not on a copy, so the fixture's lines are
    // empty too, while the viewer goes on pointing at them.
    EXPECT_EQ(lines.Count(), 0u);
    EXPECT_EQ(viewer->ShownLines(), &lines);
    EXPECT_EQ(viewer->LineCount(), 0);
}

TEST_F(ViewerTest, FontDialogChangesTheSharedFontAndColourOnlyOnOk) {
    FontDescription chosen;
    chosen.faceName = "DejaVu Sans Mono";
    chosen.height = -15;
    chosen.weight = 700;
    // The cancelled round comes first, while the description is still the default one:
    // ChooseViewerFont returns before it writes anything, and the comparison below would show a
    // leak.
    dialogs->PushResult(kAnswerCancel);
    viewer->ChooseViewerFont();
    EXPECT_EQ(GetViewerFontState().fontDescription, FontDescription{});
    // The answer carries the font and the colour the user is supposed to have picked; 0x00FF00 is
    // pure green in either byte order.
    dialogs->Push({kAnswerOk, "", chosen, 0x00FF00});
    viewer->ChooseViewerFont();
    EXPECT_EQ(GetViewerFontState().fontDescription, chosen);
    EXPECT_EQ(GetSettings().viewerColour, 0x00FF00);
    // A height of -15 means 15 pixels, and with the zoom at 0 it reaches the font unscaled.
    EXPECT_EQ(GetViewerFonts().viewerFont.pixelSize(), 15);
    EXPECT_EQ(GetViewerFonts().viewerFont.weight(), QFont::Bold);
    // The cancelled dialog is recorded as well, so the first record is the one that offered the
    // default font.
    ASSERT_EQ(dialogs->records.size(), 2u);
    EXPECT_EQ(dialogs->records[0].kind, ScriptedDialogs::Record::Kind::kFont);
    EXPECT_EQ(dialogs->records[0].text, "System");  // what was offered
}

TEST_F(ViewerTest, APaletteChangeRecoloursTheTextAndSavingWritesNoColourNobodyChose) {
    SizeInUnits(40, 10);
    Lines(5, std::string(30, '#'));
    const QColor light(240, 240, 240);
    const QColor dark(30, 30, 30);
    {
        // The night palette lasts until the end of this block, which puts the former palette back
        // for the daylight checks below.
        PaletteForTest night(dark, light);
        Settle();
        const QImage shot = viewer->viewport()->grab().toImage();
        EXPECT_EQ(shot.pixelColor(2, 2), dark) << "the background follows the palette";
        EXPECT_GT(PixelsNear(shot, light), 50) << "light text on the dark background";
        Settings& settings = GetSettings();
        // The filter is part of the shared settings, so it is set for this one write and emptied
        // right after it.
        settings.saveFilter = SaveSettingsKeys();
        ASSERT_TRUE(WriteSettingsFile(settings.settingsPath));
        settings.saveFilter.clear();
        // The stored colour does hold a value from start-up, but nobody chose it. Writing it would
        // pin one theme's colour at the next start.
        EXPECT_EQ(FileText(settings.settingsPath).find("viewer-colour"), std::string::npos);
    }
    // Back in the light theme the text is dark again, not the night's light grey.
    Settle();
    const QImage day = viewer->viewport()->grab().toImage();
    // On a desktop whose ordinary text were this same light grey the next check would prove
    // nothing, so that case is ruled out first.
    ASSERT_NE(viewer->palette().color(QPalette::Text), light);
    EXPECT_GT(PixelsNear(day, viewer->palette().color(QPalette::Text)), 50);
}

TEST_F(ViewerTest, AColourChosenInTheFontDialogStaysAcrossThemesAndIsSaved) {
    SizeInUnits(40, 10);
    Lines(5, std::string(30, '#'));
    struct Case {
        const char* name;
        bool offerTheShownColour;  // OK on the colour the dialog offered
        bool chosen;
    };
    for (const Case& c : {Case{"OK on the offered colour is no choice", true, false},
                          Case{"another colour is a choice", false, true}}) {
        SCOPED_TRACE(c.name);
        // The second round sets the flag by its choice, so each round starts by taking it back and
        // does not depend on the order of the cases.
        GetSettings().viewerColourChosen = false;
        // Worked out the same way as ChooseViewerFont does it, so in the first case the answer
        // equals the colour on offer and counts as no choice.
        const int32_t offered = ValueFromColour(ViewerTextColour(viewer->viewport()));
        dialogs->Push(
            {kAnswerOk, "", FontDescription{}, c.offerTheShownColour ? offered : 0x0000FF});
        viewer->ChooseViewerFont();
        EXPECT_EQ(dialogs->records.back().kind, ScriptedDialogs::Record::Kind::kFont);
        EXPECT_EQ(GetSettings().viewerColourChosen, c.chosen);
        // The theme changes after the dialog is closed. A colour that was chosen stays red on the
        // dark ground; otherwise the text turns light grey, which is nowhere near red.
        PaletteForTest night(QColor(30, 30, 30), QColor(240, 240, 240));
        const QImage shot = viewer->viewport()->grab().toImage();
        EXPECT_EQ(PixelsNear(shot, QColor(255, 0, 0)) > 50, c.chosen);
        Settings& settings = GetSettings();
        settings.saveFilter = SaveSettingsKeys();
        ASSERT_TRUE(WriteSettingsFile(settings.settingsPath));
        settings.saveFilter.clear();
        // Red is 0x0000FF, stored as the decimal number 255. The line ending is part of the
        // search, so a longer number starting with 255 would not match.
        const bool written =
            FileText(settings.settingsPath).find("viewer-colour       = 255\r\n") !=
            std::string::npos;
        EXPECT_EQ(written, c.chosen);
        // Without this the next round could be judged by a file it did not write itself.
        std::filesystem::remove(settings.settingsPath);
    }
}

TEST_F(ViewerTest, TheDefaultFontIsTheDesktopsAndAChosenOneReplacesIt) {
    // The description is still the default one, which CreateViewerFont takes as "no font chosen".
    EXPECT_EQ(GetViewerFonts().viewerFont, QApplication::font());
    GetViewerFontState().fontDescription = ParseViewerFont("DejaVu Sans Mono,-17");
    // Changing the description alone does nothing to the fonts already built; they are made anew
    // here.
    CreateViewerFont();
    EXPECT_EQ(GetViewerFonts().viewerFont.pixelSize(), 17);
}

TEST_F(ViewerTest, ControlPlusMinusAndZeroZoomTheViewers) {
    SizeInUnits(40, 10);
    Lines(30, "zoom");
    const int normal = viewer->UnitHeight();
    // A copy, because the shared record is overwritten with each zoom step.
    const QFont fixed = GetViewerFonts().fixedFont;
    struct Step {
        int key;
        int compared;  // the unit height against the normal one: -1 smaller, 0 equal, 1 larger
    };
    // The zoom runs through 1, 2, 0, -1, 0 and 0. Control with the equals key counts as plus, so
    // it takes the single step out back to normal.
    for (const Step& step : {Step{Qt::Key_Plus, 1}, Step{Qt::Key_Plus, 1}, Step{Qt::Key_0, 0},
                             Step{Qt::Key_Minus, -1}, Step{Qt::Key_Equal, 0}, Step{Qt::Key_0, 0}}) {
        Press(step.key, Qt::ControlModifier);
        const int height = viewer->UnitHeight();
        // The two comparisons give the sign of the difference: 1 - 0 when larger, 0 - 1 when
        // smaller and 0 when equal.
        EXPECT_EQ((height > normal) - (height < normal), step.compared) << "key " << step.key;
    }
    // Back at zoom 0 the font is the very same one. Steps are applied to the unscaled base, so
    // rounding does not pile up on the way out and in.
    EXPECT_EQ(GetViewerFonts().fixedFont, fixed);
    Press(Qt::Key_Plus, Qt::ControlModifier);
    // QFontInfo gives the size in pixels even where the font itself was asked for in points, so
    // the two can be compared.
    EXPECT_GT(QFontInfo(GetViewerFonts().fixedFont).pixelSize(), QFontInfo(fixed).pixelSize())
        << "the fixed-pitch font zooms along";
    EXPECT_EQ(viewer->TextRows(), 30) << "measured again";
    Press(Qt::Key_0, Qt::ControlModifier);
}

TEST_F(ViewerTest, TheZoomIsKeptForTheNextStart) {
    // Kept by value for the last check, since both key presses replace the shared font.
    const QFont normal = GetViewerFonts().viewerFont;
    Press(Qt::Key_Plus, Qt::ControlModifier);
    Press(Qt::Key_Plus, Qt::ControlModifier);
    const QFont zoomed = GetViewerFonts().viewerFont;
    GetSettings().saveFilter = SaveSettingsKeys();
    ASSERT_TRUE(WriteSettingsFile(GetSettings().settingsPath));
    EXPECT_NE(FileText(GetSettings().settingsPath).find("viewer-zoom         = 2\r\n"),
              std::string::npos);

    // The next start: the fonts are made afresh before the settings are read, as in main.
    ResetViewerFontState();
    ResetViewerFonts();
    InitViewerFonts();
    ASSERT_TRUE(ReadSettingsFile(GetSettings().settingsPath, false));
    // Reading the file sets the zoom but builds no font; this call applies it. The same base and
    // the same two steps give a font equal to the one before.
    CreateViewerFont();
    EXPECT_EQ(GetViewerFonts().viewerFont, zoomed);
    // Without this the test would also pass if zooming did nothing at all.
    EXPECT_NE(GetViewerFonts().viewerFont, normal);
}

TEST_F(ViewerTest, SpacePagesOnAndEscapeAndBackspaceGoBackToTheLists) {
    SizeInUnits(40, 30);
    Lines(100);
    Press(Qt::Key_Space);
    EXPECT_EQ(viewer->VerticalPosition(), 30);
    Press(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(viewer->VerticalPosition(), 0);
    Press(Qt::Key_Space, Qt::ShiftModifier);  // at the top: the previous item
    // Moves to the last page directly; scrolling by itself sends the parent nothing, so the notes
    // hold just the two page requests.
    viewer->ScrollTo(0, viewer->VerticalRange());
    Press(Qt::Key_Space);  // at the bottom: the next item, as Page Down
    EXPECT_EQ(parent.notes, (std::vector<std::pair<int, int>>{{203, kViewerPreviousItem},
                                                              {203, kViewerNextItem}}));
    for (int key : {Qt::Key_Escape, Qt::Key_Backspace}) {
        parent.commands.clear();
        Press(key);
        // Both keys send the command that F9 stands for, once per press. The record is emptied
        // first so that one key's command is not credited to the other.
        EXPECT_EQ(parent.commands, std::vector<int>{kKeyF9}) << "key " << key;
    }
    parent.commands.clear();
    // The text is passed along because the viewer compares the typed character, which can sit on
    // different keys from one keyboard layout to another.
    Press(Qt::Key_Slash, Qt::NoModifier, QStringLiteral("/"));
    EXPECT_EQ(parent.commands, std::vector<int>{kCmdFind});
}

TEST_F(ViewerTest, ShiftArrowsAndTheMouseSelectAndCopyTakesTheSelectionOrEverything) {
    SizeInUnits(40, 10);
    lines.Clear();
    // The empty third line is there on purpose: selections across it have to keep its line break.
    for (const char* line : {"first line", "second line", "", "fourth"}) lines.Add(line);
    viewer->SetLines(&lines);
    using Steps = std::vector<std::pair<int, Qt::KeyboardModifiers>>;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Case {
        const char* name;
        Steps keys;
        QString selected;
    };
    // The keys start from the very beginning of the text. In "several lines" the caret goes (0,0),
    // (1,0), (2,0), and Right on the empty line crosses to (3,0), which takes three line breaks
    // and nothing of "fourth".
    const Case cases[] = {
        {"part of a line",
         {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
         "fir"},
        {"to the end of the line", {{Qt::Key_End, shift}}, "first line"},
        {"several lines",
         {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}, {Qt::Key_Right, shift}},
         "first line\nsecond line\n\n"},
        {"the whole text",
         {{Qt::Key_End, shift | Qt::ControlModifier}},
         "first line\nsecond line\n\nfourth"},
        {"back to nothing", {{Qt::Key_Right, shift}, {Qt::Key_Left, shift}}, ""},
    };
    QClipboard& clipboard = *QGuiApplication::clipboard();
    parent.takeCommands = false;  // no window around: the viewer copies by itself
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts anchor and caret back to the start, so a case does not extend the selection the one
        // before it left.
        viewer->Select({0, 0}, {0, 0});
        for (const auto& [key, modifiers] : c.keys) Press(key, modifiers);
        EXPECT_EQ(viewer->SelectedText(), c.selected);
        // A known text in the clipboard shows up a Copy that did nothing.
        clipboard.setText(QStringLiteral("before"));
        Press(Qt::Key_C, Qt::ControlModifier);
        // The last case ends with an empty selection, for which Copy falls back on the whole text.
        EXPECT_EQ(clipboard.text(), c.selected.isEmpty() ? viewer->WholeText() : c.selected);
    }
    EXPECT_EQ(viewer->VerticalPosition(), 0) << "plain arrows still scroll; nothing moved here";

    // A drag from inside "second" to inside "fourth".
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, At(1, 3));
    QTest::mouseMove(viewer->viewport(), At(3, 2));
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, At(3, 2));
    EXPECT_EQ(viewer->SelectedText(), QStringLiteral("ond line\n\nfo"));
    // The primary selection exists on some platforms only; elsewhere there is nothing to compare.
    if (clipboard.supportsSelection()) {
        EXPECT_EQ(clipboard.text(QClipboard::Selection), QStringLiteral("ond line\n\nfo"));
    }
    // The selection is drawn in the palette's highlight.
    const QImage shot = viewer->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(At(2, 0)), viewer->palette().color(QPalette::Highlight));
    // Column 7 is the "i" of "line" in "first line"; the word reaches from column 6 to 10.
    QTest::mouseDClick(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 7));
    EXPECT_EQ(viewer->SelectedText(), QStringLiteral("line"));
    viewer->SetLines(&lines);
    EXPECT_FALSE(viewer->HasSelection()) << "a new item starts unselected";
}

TEST_F(ViewerTest, FindSelectsTheNextMatchIgnoringCaseAndScrollsToIt) {
    SizeInUnits(40, 10);
    lines.Clear();
    for (int i = 0; i < 60; ++i)
        lines.Add(i % 20 == 15 ? "a Needle here" : "hay " + std::to_string(i));
    viewer->SetLines(&lines);
    struct Step {
        QString text;
        bool found;
        int line;  // of the selected match
    };
    for (const Step& step :
         {Step{"needle", true, 15}, Step{"needle", true, 35}, Step{"NEEDLE", true, 55},
          Step{"needle", true, 15}, Step{"pin", false, 15}}) {
        EXPECT_EQ(viewer->FindNext(step.text), step.found) << step.text.toStdString();
        EXPECT_EQ(viewer->Anchor().line, step.line);
        EXPECT_EQ(viewer->SelectedText(), QStringLiteral("Needle"));
        // Together with the next check: the line lies at or below the top row and above the first
        // row past the page.
        EXPECT_LE(viewer->VerticalPosition(), step.line);
        EXPECT_GT(viewer->VerticalPosition() + viewer->PageRows(), step.line) << "in view";
    }
}

TEST_F(ViewerTest, AScreenReaderReadsTheTextCaretAndSelection) {
    SizeInUnits(40, 10);
    lines.Clear();
    for (const char* line : {"Subject: Hello", "", "Grüße aus Köln"}) lines.Add(line);
    viewer->SetLines(&lines);
    // Finds the viewer's own interface because constructing the viewer has installed the factory
    // for it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(viewer);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Article"));
    EXPECT_TRUE(face->state().readOnly);
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    // Offsets count QString characters and not the bytes of the list: 14 for the first line, 0 for
    // the second and 14 for the third, plus two line breaks, makes 30.
    const QString whole = QString::fromUtf8("Subject: Hello\n\nGrüße aus Köln");
    EXPECT_EQ(text->characterCount(), whole.size());
    EXPECT_EQ(text->text(0, text->characterCount()), whole);
    // The third line starts at 16: fourteen characters and a break, then the empty line's break.
    EXPECT_EQ(text->text(16, 21), QString::fromUtf8("Grüße"));
    EXPECT_EQ(text->cursorPosition(), 0);
    // "Subject: " takes the first nine characters, so "Hello" runs from 9 up to, but not
    // including, 14.
    text->setSelection(0, 9, 14);
    EXPECT_EQ(viewer->SelectedText(), QStringLiteral("Hello"));
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(9, 14));
    // The end of the range becomes the caret, as if the text had been selected from left to right.
    EXPECT_EQ(text->cursorPosition(), 14);
    // The point is turned into screen coordinates, which the accessible interface expects. Column
    // 3 of the line starting at 16 is offset 19.
    EXPECT_EQ(text->offsetAtPoint(viewer->viewport()->mapToGlobal(At(2, 3))), 19);
}

TEST(ViewerFontTest, DescriptionsMapToFontsAndBack) {
    FontDescription d;
    d.faceName = "Courier New";
    d.height = -13;
    d.weight = 700;
    d.italic = 1;
    d.pitchAndFamily = 0x31;  // fixed pitch, modern
    const QFont font = FontFromDescription(d);
    // A negative height is the size of the characters in pixels, so -13 gives 13, and the way back
    // below gives -13 again.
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
    // The round trip keeps the three colour bytes in place; the next line fixes which end is red.
    EXPECT_EQ(ValueFromColour(ColourFromValue(0x00123456)), 0x00123456);
    EXPECT_EQ(ColourFromValue(0x0000FF), QColor(255, 0, 0));
}

TEST(ViewerFontTest, StartUpColourIsTheWindowTextColourUntilASettingReplacesIt) {
    ResetSettings();
    InitViewerFonts();
    EXPECT_EQ(GetSettings().viewerColour,
              ValueFromColour(QApplication::palette().color(QPalette::WindowText)));
    // The setting has to follow InitViewerFonts, which would overwrite it with the desktop's
    // colour.
    ApplySettingLine("viewer-colour = 255");
    EXPECT_EQ(GetSettings().viewerColour, 255);
    // This test has no fixture to tidy up after it, so it resets the shared settings itself.
    ResetSettings();
}

}  // namespace
}  // namespace norvane::windows_test
