// What every window has around its components: the colour scheme, the fonts,
// the icon, the picture item, and peer text that stays plain text.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QSignalSpy>
#include <atomic>
#include <mutex>

#include "zavc/testing/support.hpp"
#include "zavc/ui/fonts.hpp"
#include "zavc/ui/frame_item.hpp"
#include "zavc/ui/icon.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/scheme.hpp"
#include "zavc/ui/text.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

const QColor k_white(0xFF, 0xFF, 0xFF);
const QColor k_black(0, 0, 0);
// The light scheme's text colour is black with an alpha of 230 out of 255, not solid black.
const QColor k_dim_black(0, 0, 0, 0xE6);

}  // namespace

TEST_F(UiTest, SchemePaletteFollowsTheWindowThenTheSystem) {
  // A root value of 0 leaves the choice to the system, and any other value wins over it. The last
  // row shows that an unknown number is passed on as it is but does not count as dark.
  struct Case {
    int system;
    int root;
    int want_scheme;
    bool want_dark;
  } cases[] = {
      {k_scheme_light, 0, k_scheme_light, false},
      {k_scheme_dark, 0, k_scheme_dark, true},
      {k_scheme_unspecified, 0, k_scheme_unspecified, false},
      {k_scheme_dark, k_scheme_light, k_scheme_light, false},
      {k_scheme_light, k_scheme_dark, k_scheme_dark, true},
      {k_scheme_unspecified, 7, 7, false},
  };
  // The binding shows that QML is told of a change, where the direct calls below only show that
  // the value is right.
  host(R"(property color bg: SchemePalette.background)");
  SchemePalette& palette = window().globals().scheme_palette();
  for (const Case& c : cases) {
    // Both values are set in every round, because the window and the palette are shared by all
    // rows and would otherwise keep those of the row before.
    system_scheme_->set(c.system);
    qwindow().setProperty("color_scheme", c.root);
    const std::string at = "system " + std::to_string(c.system) + ", root " + std::to_string(c.root);
    EXPECT_EQ(palette.color_scheme(), c.want_scheme) << at;
    EXPECT_EQ(palette.dark(), c.want_dark) << at;
    EXPECT_EQ(palette.foreground(), c.want_dark ? k_white : k_dim_black) << at;
    EXPECT_EQ(palette.background(), c.want_dark ? k_black : k_white) << at;
    EXPECT_EQ(qwindow().property("bg").value<QColor>(), palette.background()) << at;
  }
}

TEST_F(UiTest, ExplicitSchemeOverridesUntilSetBackToZero) {
  host("");
  SchemePalette& palette = window().globals().scheme_palette();
  // Set before the spy exists, so that moving to the light scheme is not counted.
  system_scheme_->set(k_scheme_light);
  QSignalSpy dark_changed(&palette, &SchemePalette::dark_changed);

  palette.set_color_scheme(k_scheme_dark);
  EXPECT_TRUE(palette.dark());
  EXPECT_EQ(palette.foreground(), k_white);
  EXPECT_EQ(palette.background(), k_black);
  system_scheme_->set(k_scheme_unspecified);  // the explicit value no longer follows the system
  EXPECT_EQ(palette.color_scheme(), k_scheme_dark);

  palette.set_color_scheme(k_scheme_unspecified);
  EXPECT_FALSE(palette.dark());
  system_scheme_->set(k_scheme_dark);
  // After an explicit 0 the palette reports that 0, even though dark comes from the window's
  // scheme. A palette that was never set reports the scheme it follows, as the test above shows.
  EXPECT_EQ(palette.color_scheme(), k_scheme_unspecified);
  EXPECT_TRUE(palette.dark()) << "with 0 set, dark follows the window's scheme again";
  // The three changes are: on with the explicit dark, off when it is set back to 0 under an
  // unspecified system, and on again when the system turns dark. The system change under the
  // explicit value adds none.
  EXPECT_EQ(dark_changed.count(), 3);
}

TEST_F(UiTest, EmbeddedFontsAreRegisteredInOrderAndUsedByText) {
  host(R"(T.Label { objectName: "label"; text: "Проверка"; textFormat: Text.PlainText }
          T.Label { objectName: "code"; text: "482 913 053"; textFormat: Text.PlainText
                    font.family: "JetBrains Mono"; font.weight: Font.DemiBold })");
  const auto fonts = embedded_fonts();
  // The size is asserted because the last entry is read by its index below.
  ASSERT_EQ(fonts.size(), 6u);
  EXPECT_STREQ(fonts[0].resource, ":/zavc/fonts/JetBrainsMono-Medium.ttf");
  EXPECT_STREQ(fonts[5].resource, ":/zavc/fonts/Onest_600SemiBold.ttf");
  const QStringList families = QFontDatabase::families();
  EXPECT_TRUE(families.contains("Onest"));
  EXPECT_TRUE(families.contains("JetBrains Mono"));
  // QFontInfo tells which font was really chosen. The family of the QFont alone is just the
  // request and would read the same if the font were missing.
  EXPECT_EQ(QFontInfo(item("label")->property("font").value<QFont>()).family(), "Onest");
  EXPECT_EQ(QFontInfo(item("code")->property("font").value<QFont>()).family(), "JetBrains Mono");
}

// An emoji in either embedded font is drawn in colour from the system's
// emoji font, not as a box or a black-and-white face of another fallback.
TEST_F(UiTest, EmojiFallBackToTheColourEmojiFont) {
  ASSERT_TRUE(QFontDatabase::families().contains(k_font_emoji)) << "scripts/install-deps.sh installs it";
  // Black text on white leaves a one-colour glyph nothing but greys, whose red and blue are equal.
  // None of them can pass the colour test below, which wants red above 180 and blue under 90.
  host(R"(Rectangle { width: 200; height: 60; color: "white"
            T.Label { objectName: "sans"; x: 10; y: 10; text: "😀"; textFormat: Text.PlainText
                      font.pixelSize: 32; color: "black" }
            T.Label { objectName: "mono"; x: 100; y: 10; text: "😀"; textFormat: Text.PlainText
                      font.family: "JetBrains Mono"; font.pixelSize: 32; color: "black" } })",
       200, 60);
  const QImage shot = grab();
  for (const char* name : {"sans", "mono"}) {
    QQuickItem* label = item(QString::fromLatin1(name));
    // The picture is read in scene coordinates, while a label's own rectangle starts at 0, 0.
    const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
    int coloured = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y) {
      for (int x = int(box.left()); x < int(box.right()); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 180 && c.green() > 120 && c.blue() < 90) ++coloured;  // the face's yellow
      }
    }
    EXPECT_GT(coloured, 100) << name;
  }
}

// A UiTest, so that its picture is compared with the reference.
class UiIcon : public UiTest {};

// The icon is checked by its pixels: first the shape of the square, then the box around all dark
// pixels, then two points that must lie on the letter.
TEST_F(UiIcon, IsA64PixelAmberSquareWithACentredDarkZ) {
  const QImage icon = app_icon();
  // The pixel loops below run to 64 in both directions, so a wrong size has to stop the test here.
  ASSERT_EQ(icon.size(), QSize(64, 64));
  EXPECT_EQ(icon.format(), QImage::Format_RGBA8888);
  // 64 × 64 pixels of 4 bytes each, with no padding at the ends of the rows.
  EXPECT_EQ(icon.sizeInBytes(), 16384);
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "corners are transparent";
  EXPECT_EQ(qAlpha(icon.pixel(63, 63)), 0);
  EXPECT_EQ(icon.pixelColor(3, 32), QColor(0xF5, 0xB8, 0x3D));
  EXPECT_EQ(icon.pixelColor(32, 3), QColor(0xF5, 0xB8, 0x3D));
  // The letter's bounding box: about 23 × 30, centred.
  int left = 64, right = -1, top = 64, bottom = -1;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const QColor c = icon.pixelColor(x, y);
      // The amber has a red of 0xF5 and is left out, the letter has 0x1A and is taken. The alpha
      // test keeps out the transparent corners, whose colour may also be dark.
      if (c.alpha() > 0x80 && c.red() < 0x80) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  // Both edges are inside the letter, hence the plus 1.
  EXPECT_NEAR(right - left + 1, 23, 1);
  EXPECT_NEAR(bottom - top + 1, 30, 1);
  // Pixels are numbered 0 to 63, so the middle lies at 31.5.
  EXPECT_NEAR((left + right) / 2.0, 31.5, 1);
  EXPECT_NEAR((top + bottom) / 2.0, 31.5, 1);
  EXPECT_EQ(icon.pixelColor(32, 18), QColor(0x1A, 0x13, 0x00)) << "top bar";
  EXPECT_EQ(icon.pixelColor(32, 32), QColor(0x1A, 0x13, 0x00)) << "diagonal";
  save_shot("app_icon", icon.scaled(256, 256));
}

TEST(UiText, Utf8OffsetsMapOntoCharacterBoundaries) {
  const QString text = QStringLiteral("aж€😀b");  // 1 + 2 + 3 + 4 + 1 bytes; 😀 is two UTF-16 units
  // An offset inside a character moves to that character's end. Bytes 4 and 5 lie within €, which
  // starts at byte 3, and give index 3. Bytes 7 and 9 lie within the emoji and give 5, past both
  // of its units, so a pair is never split. Offsets outside the text go to its nearest end.
  struct Case {
    qint64 byte;
    qsizetype index;
  } cases[] = {
      {-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 5}, {9, 5}, {10, 5}, {11, 6}, {99, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_offset_to_index(text, c.byte), c.index) << "byte " << c.byte;
  EXPECT_EQ(utf8_offset_to_index(QString(), 3), 0);
}

TEST(UiText, ErrorsReadAsSentences) {
  // The text is trimmed, its first letter is made a capital, and a full stop is added unless it
  // already ends with a stop, an ellipsis or a question mark. A closing bracket does not count as
  // an end. Blank text stays empty and gets no stop.
  struct Case {
    const char* text;
    const char* sentence;
  } cases[] = {
      {"неверный адрес почты", "Неверный адрес почты."},
      {"файл обновления повреждён (sha256 не совпадает)", "Файл обновления повреждён (sha256 не совпадает)."},
      {" на хосте не ответили \n", "На хосте не ответили."},
      {"Сессия аккаунта истекла — войдите снова.", "Сессия аккаунта истекла — войдите снова."},
      {"сервер не ответил…", "Сервер не ответил…"},
      {"кто здесь?", "Кто здесь?"},
      {"ёлка", "Ёлка."},
      {"𐐨x", "𐐀x."},  // a letter beyond the first plane
      {"", ""},
      {"  ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_sentence(QString::fromUtf8(c.text)), QString::fromUtf8(c.sentence)) << c.text;
}

TEST_F(UiTest, FrameItemSharesThePictureAndMakesOneTexturePerPicture) {
  host(R"(FrameItem { objectName: "frame"; width: 200; height: 100; fill_mode: FrameItem.Fit })");
  auto* frame = qobject_cast<FrameItem*>(item("frame"));
  ASSERT_NE(frame, nullptr);
  QImage picture(400, 400, QImage::Format_RGB32);
  picture.fill(QColor(0x2C, 0x42, 0x39));
  frame->set_image(picture);
  // Equal addresses prove sharing. The const accessor matters, because the non-const one would
  // detach the image and copy it.
  EXPECT_EQ(frame->image().constBits(), picture.constBits()) << "no copy of the pixels";
  // Fit takes the smaller scale: 200 / 400 is 0.5 and 100 / 400 is 0.25, so the picture becomes
  // 100 × 100 with 50 left free on each side.
  EXPECT_EQ(frame->painted_rect(), QRectF(50, 0, 100, 100));

  // A texture is made only when the scene is drawn, so each count is read after a grab.
  grab();
  EXPECT_EQ(frame->texture_count(), 1);
  frame->setWidth(300);  // repainted, same picture
  grab();
  grab();
  EXPECT_EQ(frame->texture_count(), 1);
  // The height still limits the scale, so the size stays 100 × 100 and only the free space grows,
  // to (300 − 100) / 2 = 100.
  EXPECT_EQ(frame->painted_rect(), QRectF(100, 0, 100, 100));

  QImage next(400, 200, QImage::Format_RGB32);
  next.fill(Qt::white);
  frame->set_image(next);
  grab();
  EXPECT_EQ(frame->texture_count(), 2);
  // The adjusted rectangle is 200 × 100 at 50, 0. The scales are 0.75 by width and 0.5 by height,
  // and Fit takes 0.5.
  EXPECT_EQ(frame->painted_rect(), QRectF(0, -25, 300, 150).adjusted(50, 25, -50, -25));

  frame->set_fill_mode(FrameItem::Cover);
  // Cover takes the larger scale, 0.75, giving 300 × 150. The extra 50 of height is split evenly,
  // so the top lies at −25, outside the item.
  EXPECT_EQ(frame->painted_rect(), QRectF(0, -25, 300, 150));
  frame->set_image(QImage());
  EXPECT_TRUE(frame->painted_rect().isEmpty());
  // Draws once more without a picture, after a texture has been in use.
  grab();
}

TEST_F(UiTest, FrameItemModesScreenshot) {
  QImage picture(160, 90, QImage::Format_RGB32);
  picture.fill(QColor(0x3B, 0x35, 0x50));
  // The stripes make scaling and cropping visible in the screenshot. They lie at columns 0, 20 and
  // so on up to 140, and the points checked below fall between them.
  for (int x = 0; x < 160; x += 20) {
    for (int y = 0; y < 90; ++y) picture.setPixelColor(x, y, QColor(0xF2, 0xB5, 0x3A));
  }
  host(R"(
    Row { x: 10; y: 10; spacing: 10
      Rectangle { width: 120; height: 120; color: "#16181C"; FrameItem { objectName: "fit"; anchors.fill: parent; fill_mode: FrameItem.Fit } }
      Rectangle { width: 120; height: 120; color: "#16181C"; FrameItem { objectName: "cover"; anchors.fill: parent; fill_mode: FrameItem.Cover } }
      Rectangle { width: 120; height: 120; color: "#16181C"; FrameItem { objectName: "stretch"; anchors.fill: parent; fill_mode: FrameItem.Stretch } }
      Rectangle { width: 120; height: 120; color: "#16181C"; FrameItem { objectName: "round"; anchors.fill: parent; fill_mode: FrameItem.Cover; corner_radius: 60 } }
    })",
       530, 140);
  for (const char* name : {"fit", "cover", "stretch", "round"}) item(name)->setProperty("image", picture);
  const QImage shot = grab();
  // The items start at x = 10, 140, 270 and 400. Fit scales by 120 / 160 = 0.75 to a height of
  // 67.5, which leaves bands of about 26 above and below, and the point at 5 is in the upper one.
  EXPECT_EQ(shot.pixelColor(10 + 70, 10 + 5), QColor(0x16, 0x18, 0x1C)) << "fit leaves bands";
  // Cover scales by 120 / 90 to a width of about 213, with some 47 cut off on the left. The point
  // at 70 shows column 87 of the picture, between the stripes at 80 and 100.
  EXPECT_EQ(shot.pixelColor(140 + 70, 10 + 5), QColor(0x3B, 0x35, 0x50)) << "cover fills the item";
  EXPECT_EQ(shot.pixelColor(400 + 70, 10 + 60), QColor(0x3B, 0x35, 0x50)) << "round picture is drawn in its centre";
  // A radius of 60 on a side of 120 makes a circle. The point 3, 3 is about 81 from the centre and
  // so outside it, where the rectangle behind shows.
  EXPECT_EQ(shot.pixelColor(400 + 3, 10 + 3), QColor(0x16, 0x18, 0x1C)) << "round picture cuts its corners";
  save_shot("frame_item_modes", shot);
}

namespace {

// Records every network request an engine makes, in whatever thread.
class RecordingNam : public QNetworkAccessManager {
 public:
  // The counter belongs to the factory and is only pointed to, so the factory must outlive the
  // requests of its managers.
  explicit RecordingNam(std::atomic<int>* count, QObject* parent) : QNetworkAccessManager(parent), count_(count) {}

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    ++*count_;
    // The request is still carried out as usual, so counting does not change what the engine does.
    return QNetworkAccessManager::createRequest(op, request, data);
  }

 private:
  std::atomic<int>* count_;
};

class RecordingFactory : public QQmlNetworkAccessManagerFactory {
 public:
  // The engine may ask for more than one manager. Each belongs to the parent it is given, and all
  // of them add to the same counter.
  QNetworkAccessManager* create(QObject* parent) override { return new RecordingNam(&requests, parent); }
  std::atomic<int> requests{0};
};

// The bold tag changes the width when it is interpreted, and the image tag causes a request. The
// next tests use one effect each or both.
const QString k_markup = QStringLiteral("<b>Иван</b><img src=\"http://127.0.0.1:9/x.png\">");

}  // namespace

TEST(UiMarkup, RichTextWouldLoadAPeersImage) {
  // The probe that the next test relies on: markup in rich text does reach
  // the network, so silence there means plain text.
  ensure_gui();
  QQmlEngine engine;
  RecordingFactory factory;
  engine.setNetworkAccessManagerFactory(&factory);
  QQmlComponent component(&engine);
  // The markup contains double quotes, so the QML string around it is written with single ones.
  component.setData(("import QtQuick\nText { textFormat: Text.RichText; text: '" + k_markup + "' }").toUtf8(),
                    QUrl("qrc:/probe.qml"));
  std::unique_ptr<QObject> text(component.create());
  ASSERT_TRUE(text) << component.errorString().toStdString();
  // The image is requested some time after the text is created, so events are processed until the
  // first request or for five seconds.
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        QCoreApplication::processEvents();
        return factory.requests > 0;
      },
      std::chrono::seconds(5)));
}

TEST_F(UiTest, PeerTextWithMarkupIsShownLiterallyAndLoadsNothing) {
  ensure_gui();
  RecordingFactory factory;
  // The panel has a property called messages itself, so the root's one is reached through
  // window_root. The bare name would bind the property to itself.
  host(R"(
    property string peer: ""
    property var messages
    Column {
      DialogButton { objectName: "button"; width: 300; text: peer }
      CountPill { text: peer }
      TextChip { objectName: "chip"; text: peer }
      Avatar { size: 44; initials: peer }
      SessionChatPanel { width: 380; height: 200; messages: window_root.messages }
    })",
       420, 420);
  window().globals().engine().setNetworkAccessManagerFactory(&factory);
  ChatMessageModel model;
  // The first row carries markup in its meta as well as in its text, so both places are covered.
  model.set_rows({{k_markup, k_markup, false}, {"", k_markup, true}});
  qwindow().setProperty("messages", QVariant::fromValue(static_cast<QObject*>(&model)));
  qwindow().setProperty("peer", k_markup);
  settle();

  int shown = 0;
  for (QObject* label : all_objects()) {
    // Matching by inheritance also finds types derived from Text. Labels that show something other
    // than the whole string are passed over, since their width would not compare.
    if (!label->inherits("QQuickText") || label->property("text").toString() != k_markup) continue;
    ++shown;
    // The fixture checks that it is plain text; here its width must be that
    // of every markup character.
    const QFontMetricsF metrics(label->property("font").value<QFont>());
    // Interpreted markup would show only the name and be much narrower than all the characters.
    // The implicit width is used because the layout may make the label itself narrower.
    EXPECT_NEAR(label->property("implicitWidth").toReal(), metrics.horizontalAdvance(k_markup), 2.0);
  }
  // Without this the loop could match no label at all and the test would still pass.
  EXPECT_GE(shown, 3);
  save_shot("markup_literal", grab());
  // A request would start asynchronously, so the event loop gets 20 rounds of up to 10 ms each
  // before the count is read.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(factory.requests, 0);
  // The factory is local to this test while the engine belongs to the fixture's window, so the
  // engine must let go of it before it is destroyed.
  window().globals().engine().setNetworkAccessManagerFactory(nullptr);
}
