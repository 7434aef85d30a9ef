// Comparing a screenshot with its committed reference image.
#include "reference.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "zavc/testing/support.hpp"

namespace zavc::ui::test {
namespace {

namespace fs = std::filesystem;

// A test program keeps its references in tests/reference/ of the source
// folder it is built for (build/test/libs/ui/test_ui: libs/ui/tests/reference/).
fs::path reference_dir() {
  // The folder is worked out once, on the first call, and an empty path means the program has
  // none. Callers must test for it before joining a file name.
  static const fs::path dir = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // A failed symlink read yields an empty folder, so the relative path is not computed from a
    // bad one. For build/test/libs/ui/test_ui this gives libs/ui.
    const fs::path folder = ec ? fs::path() : fs::relative(exe.parent_path(), zavc::test::binary_path(""), ec);
    // The empty test has to come before begin() is dereferenced. A leading ".." means the program
    // lies outside the build tree, where no source folder matches it.
    if (ec || folder.empty() || *folder.begin() == "..") return fs::path();
    return zavc::test::source_path((folder / "tests" / "reference").string());
  }();
  return dir;
}

// Unset, empty and exactly "0" mean off; any other value turns updating on, even "false" or "00".
bool updating() {
  const char* v = std::getenv("ZAVC_UPDATE_REFERENCES");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

QString screenshots_path(const QString& relative) {
  return QString::fromStdString(zavc::test::binary_path("ui-screenshots").string()) + QLatin1Char('/') + relative;
}

struct Difference {
  int pixels = 0;  // pixels past the tolerance
  int worst = 0;   // largest channel difference seen
  QRect where;     // bounding box of those pixels
  QImage mask;     // the shot dimmed, those pixels in magenta
};

// The largest single channel difference, not the sum: (10, 20, 30, 255) against (12, 20, 25, 255)
// gives 5.
int channel_delta(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// Both images must have the same size and be in Format_ARGB32, because rows are read as QRgb and
// the reference is indexed by the shot's width and height. check_reference ensures both before
// calling.
Difference compare(const QImage& shot, const QImage& reference, int channel) {
  Difference d;
  const int w = shot.width(), h = shot.height();
  for (int y = 0; y < h; ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    // Most rows are equal: compare them whole first.
    if (std::memcmp(a, b, sizeof(QRgb) * w) == 0) continue;
    for (int x = 0; x < w; ++x) {
      if (a[x] == b[x]) continue;
      const int delta = channel_delta(a[x], b[x]);
      // Taken before the tolerance test, so it also sees differences that are let through. Once
      // some pixel is past the tolerance, the maximum comes from such a pixel.
      d.worst = std::max(d.worst, delta);
      if (delta <= channel) continue;
      // The mask is made at the first pixel past the tolerance, so it stays null when there is
      // none. The black veil at alpha 170 leaves a third of the brightness: white 255 becomes 85.
      // The painter ends with this block, before pixels are written directly.
      if (d.mask.isNull()) {
        d.mask = shot.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
        QPainter p(&d.mask);
        p.fillRect(d.mask.rect(), QColor(0, 0, 0, 170));
      }
      reinterpret_cast<QRgb*>(d.mask.scanLine(y))[x] = qRgb(255, 0, 255);
      // Uniting with the initial null rectangle gives the pixel itself. Pixels (3, 5) and (7, 5)
      // together give 5×1 at (3, 5).
      d.where |= QRect(x, y, 1, 1);
      ++d.pixels;
    }
  }
  return d;
}

// Expects 32-bit ARGB rows; one pixel with alpha below 255 is enough to return false.
bool opaque(const QImage& argb) {
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(row[x]) != 255) return false;
  }
  return true;
}

bool write_png(const QImage& image, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Quality 0: the strongest compression, for the images kept in the repository.
  return image.save(path, "PNG", 0);
}

}  // namespace

void check_reference(const QString& name, const QImage& image, ShotTolerance tolerance) {
  const fs::path dir = reference_dir();
  if (dir.empty()) {
    ADD_FAILURE() << "no reference folder for this test program (it runs outside its build tree)";
    return;
  }
  const QString path = QString::fromStdString((dir / (name.toStdString() + ".png")).string());
  const QString diff_path = screenshots_path(QStringLiteral("diff/") + name + QStringLiteral(".png"));
  // Removed before comparing, so a diff image from an earlier run does not outlast a shot that now
  // matches.
  QFile::remove(diff_path);
  const QImage shot = image.convertToFormat(QImage::Format_ARGB32);
  QImage reference;
  // A file that exists but cannot be decoded also leaves the reference null, and is then reported
  // like a missing one.
  if (QFileInfo::exists(path)) reference = QImage(path).convertToFormat(QImage::Format_ARGB32);

  QString change;
  if (reference.isNull()) {
    change = QStringLiteral("no reference image");
  } else if (reference.size() != shot.size()) {
    change = QStringLiteral("size %1×%2, the reference's %3×%4")
                 .arg(shot.width())
                 .arg(shot.height())
                 .arg(reference.width())
                 .arg(reference.height());
  } else {
    const Difference d = compare(shot, reference, tolerance.channel);
    // With a non-negative limit, getting here means at least one pixel was marked, so the mask is
    // not null.
    if (d.pixels > tolerance.pixels) {
      write_png(d.mask, diff_path);
      // Each arg() fills the lowest-numbered marker left. The path goes last, so a percent sign in
      // it cannot be taken for a marker.
      change = QStringLiteral(
                   "%1 pixels differ (by up to %2 per channel; allowed: %3 pixels past %4) in %5×%6 at "
                   "(%7, %8); changed pixels in magenta: %9")
                   .arg(d.pixels)
                   .arg(d.worst)
                   .arg(tolerance.pixels)
                   .arg(tolerance.channel)
                   .arg(d.where.width())
                   .arg(d.where.height())
                   .arg(d.where.x())
                   .arg(d.where.y())
                   .arg(diff_path);
    }
  }

  if (updating()) {
    // The run that refreshes the references lists each one it drew, so that
    // the refresh can tell the ones no test draws any more.
    QFile drawn(screenshots_path(QStringLiteral("drawn-references.txt")));
    if (drawn.open(QIODevice::Append | QIODevice::Text)) drawn.write((path + QLatin1Char('\n')).toUtf8());
    // The reference was listed above even though it is unchanged. A shot within tolerance keeps
    // the old file, so small drift does not rewrite it.
    if (change.isEmpty()) return;
    // An opaque picture is kept without its alpha channel, a quarter smaller.
    EXPECT_TRUE(write_png(opaque(shot) ? shot.convertToFormat(QImage::Format_RGB32) : shot, path))
        << path.toStdString();
    std::printf("reference %s: %s\n", qPrintable(path), qPrintable(change));
    return;
  }
  if (!change.isEmpty()) {
    ADD_FAILURE() << "screenshot " << name.toStdString() << " does not match " << path.toStdString() << ": "
                  << change.toStdString()
                  << " (the shot: " << screenshots_path(name + QStringLiteral(".png")).toStdString()
                  << "; scripts/update-references.sh takes it as the new reference)";
  }
}

}  // namespace zavc::ui::test
