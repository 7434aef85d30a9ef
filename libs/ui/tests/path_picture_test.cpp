// Line icons as pictures: SVG path data read command by command, and every
// icon of the module drawn as a picture as its shape draws it.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "zavc/ui/path_picture.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

struct Element {
  QPainterPath::ElementType type;
  double x, y;
};

constexpr auto M = QPainterPath::MoveToElement;
constexpr auto L = QPainterPath::LineToElement;
constexpr auto C = QPainterPath::CurveToElement;
constexpr auto D = QPainterPath::CurveToDataElement;

std::vector<Element> elements(const QPainterPath& path) {
  std::vector<Element> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    out.push_back({e.type, e.x, e.y});
  }
  return out;
}

// Commands, their relative forms, the shorthand curves that mirror the last
// control point, numbers without separators, and what stands before an error.
TEST(SvgPath, ReadsEachCommandAsSvgDoes) {
  struct Case {
    const char* data;
    std::vector<Element> want;
  } cases[] = {
      {"M5 12l5 5 9-10", {{M, 5, 12}, {L, 10, 17}, {L, 19, 7}}},
      // Pairs after a move are lines.
      {"M2 3 4 5", {{M, 2, 3}, {L, 4, 5}}},
      // After a close the next command starts at the subpath's start.
      {"m1 1 2 2z l1 0", {{M, 1, 1}, {L, 3, 3}, {L, 1, 1}, {M, 1, 1}, {L, 2, 1}}},
      {"M0 0H10V5h-2v-1", {{M, 0, 0}, {L, 10, 0}, {L, 10, 5}, {L, 8, 5}, {L, 8, 4}}},
      {"M0 0C1 2 3 4 5 6S9 10 11 12", {{M, 0, 0}, {C, 1, 2}, {D, 3, 4}, {D, 5, 6}, {C, 7, 8}, {D, 9, 10}, {D, 11, 12}}},
      {"M0 0c1 2 3 4 5 6s4 4 6 6", {{M, 0, 0}, {C, 1, 2}, {D, 3, 4}, {D, 5, 6}, {C, 7, 8}, {D, 9, 10}, {D, 11, 12}}},
      // S after a line has no curve to mirror: its first control is the point itself.
      {"M0 0L3 0S6 3 9 0", {{M, 0, 0}, {L, 3, 0}, {C, 3, 0}, {D, 6, 3}, {D, 9, 0}}},
      // Quadratic curves become cubic ones; T mirrors Q's control (2,2) to (6,-2).
      {"M0 0Q3 3 6 0T12 0", {{M, 0, 0}, {C, 2, 2}, {D, 4, 2}, {D, 6, 0}, {C, 8, -2}, {D, 10, -2}, {D, 12, 0}}},
      {"M.5-1.5l2e1 0 1E-1.5", {{M, 0.5, -1.5}, {L, 20.5, -1.5}, {L, 20.6, -1}}},
      {"M0,0 L 4 , 4", {{M, 0, 0}, {L, 4, 4}}},
      // An arc without a radius is a line.
      {"M0 0A0 5 0 0 1 20 0", {{M, 0, 0}, {L, 20, 0}}},
      // Errors: the commands before them stand.
      {"M0 0L10 10L20", {{M, 0, 0}, {L, 10, 10}}},
      {"M1 1x2 2", {{M, 1, 1}}},
      {"M1 1z 3 3", {{M, 1, 1}}},
      {"5 5", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::vector<Element> got = elements(svg_path(QString::fromLatin1(c.data)));
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, c.want[i].type) << "element " << i;
      EXPECT_NEAR(got[i].x, c.want[i].x, 1e-9) << "element " << i;
      EXPECT_NEAR(got[i].y, c.want[i].y, 1e-9) << "element " << i;
    }
  }
}

// An arc ends where it is told, bulges to the side its flags say, reaches
// with radii too small as if they just fit, and reads its flags unseparated.
TEST(SvgPath, ArcsFollowTheirFlags) {
  struct Case {
    const char* data;
    QPointF end, middle;
  } cases[] = {
      {"M0 0A10 10 0 0 1 20 0", {20, 0}, {10, -10}},
      {"M0 0A10 10 0 0 0 20 0", {20, 0}, {10, 10}},
      {"M0 0A1 1 0 0 1 20 0", {20, 0}, {10, -10}},
      {"M0 0a10 10 0 0120 0", {20, 0}, {10, -10}},
      // Three quarters of a circle about (0,10), the long way round
      // against the clock from its top to its right.
      {"M0 0A10 10 0 1 0 10 10", {10, 10}, {-7.071, 17.071}},
      // An ellipse turned by 90°: its long axis runs down the page, its
      // centre 8.66 left of the chord, so the short way round bulges right
      // by only 1.34.
      {"M0 0A20 10 90 0 1 0 20", {0, 20}, {1.340, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const QPainterPath path = svg_path(QString::fromLatin1(c.data));
    ASSERT_GT(path.elementCount(), 1);
    EXPECT_NEAR(path.currentPosition().x(), c.end.x(), 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), c.end.y(), 1e-9);
    const QPointF middle = path.pointAtPercent(0.5);
    EXPECT_NEAR(middle.x(), c.middle.x(), 0.05);
    EXPECT_NEAR(middle.y(), c.middle.y(), 0.05);
  }
}

// Every icon of the module, as a picture, looks as its shape does: at the
// size and stroke of the rows' marks, of the voice button, and in a box that
// is not square. Arcs are curves summed a little differently, which moves a
// few edge pixels of a round icon by a few levels.
TEST_F(UiTest, PathPicturesDrawEveryIconAsItsShapeDoes) {
  host(R"(
    Item {
      objectName: "stage"
      property string commands: ""
      property real box_width: 15
      property real box_height: 15
      property real stroke: 2
      property var icons: Icons
      anchors.fill: parent

      Rectangle {
          anchors.fill: parent
          color: Theme.message_item_own_fill
      }
      PathIcon {
          objectName: "shape"
          x: 10; y: 10
          width: parent.box_width; height: parent.box_height
          commands: parent.commands; stroke_width: parent.stroke
          color: Theme.success_text
      }
      PathPicture {
          objectName: "picture"
          x: 40; y: 10
          width: parent.box_width; height: parent.box_height
          commands: parent.commands; stroke_width: parent.stroke
          color: Theme.success_text
      }
    })",
       80, 40);
  QQuickItem* stage = item("stage");
  auto* icons = stage->property("icons").value<QObject*>();
  ASSERT_TRUE(icons);
  const QMetaObject* meta = icons->metaObject();
  ASSERT_GT(meta->propertyCount() - meta->propertyOffset(), 50);
  struct Box {
    double width, height, stroke;
  } boxes[] = {{15, 15, 2}, {14, 14, 2.4}, {19, 17, 1.8}};
  for (const Box& box : boxes) {
    stage->setProperty("box_width", box.width);
    stage->setProperty("box_height", box.height);
    stage->setProperty("stroke", box.stroke);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      const QString commands = meta->property(i).read(icons).toString();
      SCOPED_TRACE(std::string(meta->property(i).name()) + " at " + std::to_string(box.width) + "×" +
                   std::to_string(box.height));
      stage->setProperty("commands", commands);
      const QImage shot = grab().convertToFormat(QImage::Format_ARGB32);
      int off = 0, worst = 0, inked = 0;
      for (int y = 10; y < 10 + box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
          const QRgb a = shot.pixel(10 + x, y), b = shot.pixel(40 + x, y);
          if (a != shot.pixel(0, 0)) ++inked;
          if (a == b) continue;
          ++off;
          worst = std::max(
              {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
      }
      EXPECT_GT(inked, 10) << "the shape drew nothing to compare with";
      EXPECT_LE(off, 6);
      EXPECT_LE(worst, 8);
    }
  }
}

}  // namespace
}  // namespace zavc::ui::test
