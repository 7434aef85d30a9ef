// PartLoader: makes bound components (which Qt 6.4's Loader refuses) and
// sizes, places and drops its item exactly as Loader does.
#include <QPointer>
#include <QSignalSpy>

#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui::test;

namespace {

// Puts Loader and PartLoader through the same QML and compares the outcome, then follows one bound
// item through creation, unloading and re-creation. Both tests switch loading with the root's `on`
// property and read the result through the loader's `item`, which comes back null here when
// nothing is loaded. Bindings carry a property write to the items; settle() stands before checks
// that need finished layout or deferred deletion.
QQuickItem* loaded_item(QObject* loader) { return loader->property("item").value<QQuickItem*>(); }

}  // namespace

// Each case twice, once with Loader and once with PartLoader, side by side:
// both must end with the same geometry for loader and item, before and
// after the condition and the sizes change.
TEST_F(UiTest, PartLoaderSizesItsItemAsLoaderDoes) {
  // The strings are pasted into QML as they stand. `name` also begins the objectName of both
  // loaders, so it must be unique among the cases.
  struct Case {
    const char* name;
    const char* loader;  // the loader's own lines
    const char* body;    // the item's
  };
  const Case cases[] = {
      {"item_sized", "", "Rectangle { width: 30; height: 20 }"},
      {"loader_sized", "width: 50; height: 40", "Rectangle { implicitWidth: 10; implicitHeight: 12 }"},
      {"width_only", "width: 50", "Rectangle { implicitWidth: 10; implicitHeight: 12 }"},
      {"both_sized", "width: 50; height: 40", "Rectangle { width: 30; height: 20 }"},
      {"bound_width", "width: window_root.wide ? 80 : 60",
       "Rectangle { width: window_root.wide ? 20 : 25; height: 10 }"},
      {"text", "", "T.Label { text: window_root.wide ? \"длинная строка\" : \"коротко\"; textFormat: Text.PlainText }"},
      {"anchored", "anchors.left: parent.left; anchors.right: parent.right",
       "Rectangle { implicitHeight: window_root.wide ? 30 : 14 }"},
  };
  QString body = QStringLiteral("property bool on: true\nproperty bool wide: false\nColumn {\n");
  // Case "item_sized" yields "item_sized_Loader" and "item_sized_PartLoader". Every loader has its
  // own 200-px-wide Item, which gives the anchored case a parent of known width.
  for (const Case& c : cases) {
    for (const char* type : {"Loader", "PartLoader"}) {
      body += QStringLiteral(
                  "Item { width: 200; height: childrenRect.height\n%1 { objectName: \"%2_%1\"; %3\n"
                  "active: window_root.on; sourceComponent: %4 } }\n")
                  .arg(QString::fromLatin1(type), QString::fromLatin1(c.name), QString::fromLatin1(c.loader),
                       QString::fromLatin1(c.body));
    }
  }
  body += QStringLiteral("}\n");
  host(body, 400, 600);
  QObject* root = &qwindow();

  // An ASSERT in this lambda leaves only the lambda, so the steps after a failed one still run.
  const auto compare = [&](const char* step) {
    for (const Case& c : cases) {
      QQuickItem* loader = item(QStringLiteral("%1_Loader").arg(QString::fromLatin1(c.name)));
      QQuickItem* part = item(QStringLiteral("%1_PartLoader").arg(QString::fromLatin1(c.name)));
      ASSERT_TRUE(loader && part) << c.name;
      // Positions are relative to the parent. The two loaders lie at different heights in the
      // Column, yet their x and y compare directly because each has its own wrapper.
      const auto geometry = [](QQuickItem* i) { return QRectF(i->x(), i->y(), i->width(), i->height()); };
      const auto implicit = [](QQuickItem* i) { return QSizeF(i->implicitWidth(), i->implicitHeight()); };
      EXPECT_EQ(geometry(part), geometry(loader)) << c.name << " " << step;
      EXPECT_EQ(implicit(part), implicit(loader)) << c.name << " " << step;
      QQuickItem* a = loaded_item(loader);
      QQuickItem* b = loaded_item(part);
      // Both loaders must be empty or both filled; the "off" step then has no items to compare and
      // goes on to the next case.
      ASSERT_EQ(a == nullptr, b == nullptr) << c.name << " " << step;
      if (a == nullptr) continue;
      EXPECT_EQ(geometry(b), geometry(a)) << c.name << " " << step;
      EXPECT_EQ(b->parentItem(), part) << c.name;
      EXPECT_EQ(b->parent(), part) << c.name;
    }
  };
  compare("first");
  root->setProperty("wide", true);
  settle();
  compare("wide");
  root->setProperty("on", false);
  settle();
  compare("off");
  // `wide` goes back while nothing is loaded, so the items are created anew with the narrow values
  // instead of being resized to them.
  root->setProperty("wide", false);
  root->setProperty("on", true);
  settle();
  compare("on again");
}

TEST_F(UiTest, PartLoaderMakesBoundComponentsFreshEachTimeAndDropsThem) {
  host_bound(R"(
      property bool on: true
      property int count: 3
      PartLoader {
        objectName: "part"
        active: window_root.on
        sourceComponent: Rectangle {
          objectName: "inner"
          property int clicks: 0
          width: window_root.count * 10
          height: 10
          y: parent.x + 1
        }
      })");
  QObject* root = &qwindow();
  QObject* part = find("part");
  // Attached after the first item was loaded, so the count of 1 at the end is the second load
  // alone.
  QSignalSpy loads(part, SIGNAL(loaded()));
  QQuickItem* first = loaded_item(part);
  ASSERT_NE(first, nullptr) << "a bound component is made in its creation context";
  EXPECT_EQ(first->width(), 30);
  root->setProperty("count", 5);
  EXPECT_EQ(first->width(), 50) << "reads the ids around it and follows them";
  first->setProperty("clicks", 7);

  // The raw pointer `first` dangles once the item is deleted; the QPointer turns null instead.
  // Until settle() the object still exists, which is what lets the checks below call it.
  QPointer<QQuickItem> gone = first;
  root->setProperty("on", false);
  EXPECT_EQ(loaded_item(part), nullptr);
  EXPECT_FALSE(gone->isVisible()) << "leaves the window at once";
  EXPECT_EQ(gone->window(), nullptr);
  EXPECT_EQ(find("inner"), nullptr) << "and is no longer found in it";
  settle();
  EXPECT_TRUE(gone.isNull()) << "deleted once the loop is back";

  root->setProperty("on", true);
  QQuickItem* second = loaded_item(part);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->property("clicks").toInt(), 0) << "a fresh item, its state not kept";
  EXPECT_EQ(loads.count(), 1);
}
