// Small helpers of the file-transfer tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zavc/core/stream.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::files::testing {

namespace fs = std::filesystem;

// What tasks on other threads hand to the test.
template <class T>
class Shelf {
 public:
  void put(T v) {
    std::lock_guard lock(m_);
    items_.push_back(std::move(v));
  }
  std::vector<T> all() const {
    std::lock_guard lock(m_);
    return items_;
  }
  std::size_t size() const {
    std::lock_guard lock(m_);
    return items_.size();
  }
  std::vector<T> take() {
    std::lock_guard lock(m_);
    return std::move(items_);
  }

 private:
  mutable std::mutex m_;
  std::vector<T> items_;
};

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every path below dir, relative, folders with a trailing "/".
inline std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    auto rel = fs::relative(e.path(), dir).string();
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    out.insert(rel);
  }
  return out;
}

// Bytes that differ from position to position, so a misplaced chunk shows.
inline std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline core::MemoryRecvStream stream_of(const std::string& bytes) {
  return core::MemoryRecvStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace zavc::files::testing
