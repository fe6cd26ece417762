// An ordered list of owned texts: article lines, settings-file lines.
#pragma once

#include <string>
#include <vector>

namespace norvane {

// The framework's collections grew in steps; here the vector grows by itself, and the
// capacity given at creation is only a reservation.
class TextList {
public:
    explicit TextList(std::size_t initialCapacity = 0) { lines_.reserve(initialCapacity); }

    std::size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    const std::string& At(std::size_t i) const { return lines_[i]; }
    std::string& At(std::size_t i) { return lines_[i]; }
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Insert(std::size_t at, std::string line) {
        lines_.insert(lines_.begin() + at, std::move(line));
    }
    void RemoveAt(std::size_t i) { lines_.erase(lines_.begin() + i); }
    void Clear() { lines_.clear(); }

    const std::vector<std::string>& Lines() const { return lines_; }
    std::vector<std::string>& Lines() { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace norvane
