// A file the other side refused with a long reason: the session window's
// transfer row and the call chat's file card and files-tab row show the
// reason whole, on as many lines as it takes, inside their card.
#include <QQuickItem>

#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

const QString k_reason =
    QStringLiteral("Получатель отказался: на диске того компьютера мало места, нужно 4,2 ГБ, а свободно только 1,1 ГБ");

// The text is drawn whole: more than one line, nothing elided, and every
// line inside the element and the element inside `within`.
void expect_whole(QQuickItem* text, QQuickItem* within, const char* what) {
  ASSERT_NE(text, nullptr) << what;
  ASSERT_NE(within, nullptr) << what;
  EXPECT_GT(text->property("lineCount").toInt(), 1) << what;
  EXPECT_FALSE(text->property("truncated").toBool()) << what;
  EXPECT_LE(text->property("contentHeight").toReal(), text->height() + 0.5) << what;
  const QRectF box = text->mapRectToItem(within, QRectF(0, 0, text->width(), text->height()));
  EXPECT_GE(box.top(), 0) << what;
  EXPECT_LE(box.bottom(), within->height()) << what;
  EXPECT_LE(box.right(), within->width()) << what;
}

// The items named `name` under `under`, in the order the walk finds them.
QList<QQuickItem*> named_under(QQuickItem* under, const QString& name) {
  QList<QQuickItem*> out;
  for (QQuickItem* c : under->childItems()) {
    if (c->objectName() == name) out << c;
    out << named_under(c, name);
  }
  return out;
}

class RefusedFileTest : public UiTest {
 protected:
  // Outlives the window, which the fixture drops first.
  SessionWindowFacade win_;
};

}  // namespace

TEST_F(RefusedFileTest, TheSessionWindowsTransferRowShowsTheReasonWhole) {
  SessionWindowFacade& win = win_;
  QQuickItem* content = host(QStringLiteral("property SessionWindowFacade win\n"
                                            "ReceivedFilesButton { objectName: \"section\"; x: 20; y: 20; win: "
                                            "window_root.win }"),
                             280, 320, {{QStringLiteral("win"), QVariant::fromValue(static_cast<QObject*>(&win_))}});
  ASSERT_NE(content, nullptr);
  win.file_transfers().set_rows({{k_reason, QStringLiteral("отчёт за квартал.pdf"), 0.0f, 2, 1, false},
                                 {QStringLiteral("сохранено: 3 файла"), QStringLiteral("фото"), 1.0f, 1, 2, false}});
  settle();
  const QList<QQuickItem*> rows = named_under(item("section"), QStringLiteral("transfer"));
  ASSERT_EQ(rows.size(), 2);
  QQuickItem* refused = rows[0];
  QQuickItem* detail = child(refused, "detail");
  expect_whole(detail, refused, "the refused row");
  EXPECT_EQ(detail->property("text").toString(), k_reason);
  // The next row starts below the whole reason and its bar.
  EXPECT_GE(rows[1]->y(), refused->y() + refused->height());
  EXPECT_EQ(child(rows[1], "detail")->property("lineCount").toInt(), 1);
  save_shot(QStringLiteral("session_transfer_refused"), grab(item("section"), 8));
}

TEST_F(RefusedFileTest, TheCallChatsFileCardAndFilesRowShowTheReasonWhole) {
  host(QStringLiteral("CallChatPanel { objectName: \"panel\"; width: 360; height: 560 }"), 360, 560);
  UiState& s = window().ui_state();
  s.set_call_phase(CallPhase::InCall);
  const CallChatItem refused{QStringLiteral("Вы"),
                             QStringLiteral("PDF"),
                             QStringLiteral("2,4 МБ"),
                             k_reason,
                             QStringLiteral("отчёт-март.pdf"),
                             QStringLiteral("12:02"),
                             2,
                             0,
                             2,
                             true};
  const CallChatItem theirs{QStringLiteral("Анна"),
                            QStringLiteral("PNG"),
                            QStringLiteral("640 КБ"),
                            QStringLiteral("не принят: ") + k_reason,
                            QStringLiteral("схема.png"),
                            QStringLiteral("12:03"),
                            2,
                            0,
                            2,
                            false};
  const CallChatItem received{QStringLiteral("Анна"),
                              QStringLiteral("TXT"),
                              QStringLiteral("3 КБ"),
                              QStringLiteral("получен"),
                              QStringLiteral("notes.txt"),
                              QStringLiteral("12:04"),
                              2,
                              1,
                              1,
                              false};
  s.call_messages().set_rows({refused, theirs, received});
  settle();
  grab();
  settle();
  const QList<QQuickItem*> cards = named_under(item("panel"), QStringLiteral("file_card"));
  ASSERT_EQ(cards.size(), 3);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    expect_whole(child(cards[i], "file_detail"), cards[i], "the chat's file card");
    // The badge keeps its place at the top, the card grows below it.
    EXPECT_GT(cards[i]->height(), 64);
  }
  EXPECT_EQ(cards[2]->height(), 64) << "a short status keeps the card's height";
  EXPECT_EQ(child(cards[2], "file_detail")->property("lineCount").toInt(), 1);
  save_shot(QStringLiteral("call_chat_file_refused"), grab(item("panel")));

  s.call_files().set_rows({refused, received});
  s.set_chat_tab(ChatTab::Files);
  settle();
  grab();
  settle();
  const QList<QQuickItem*> rows = named_under(item("panel"), QStringLiteral("file_row"));
  ASSERT_EQ(rows.size(), 2);
  expect_whole(child(rows[0], "file_detail"), rows[0], "the files tab's row");
  EXPECT_EQ(rows[1]->height(), 60);
}
