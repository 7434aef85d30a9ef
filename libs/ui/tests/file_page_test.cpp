// The file-transfer page over its facade: the guide's two arrangements, the
// count and list of received files, its buttons, and its screenshot.
#include <QSignalSpy>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// The fixture owns the main window object that the hosted page binds to. A test calls show_page(),
// changes the received rows or folder through main_->files(), calls settle(), and then reads the
// page's items by objectName.
class FilePageTest : public UiTest {
 protected:
  void show_page(int width) {
    main_ = MainWindow::create_detached();
    check_model(main_->files()->received_rows());
    // The variant carries a plain QObject pointer without ownership, so main_ has to outlive the
    // page. The page takes its width from its parent, which lets the width passed here choose the
    // layout.
    host(QStringLiteral("property MainWindowFacade main\n"
                        "FileTransferPage { objectName: \"page\"; width: parent.width; main: window_root.main }"),
         width, 900, {{QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(main_.get()))}});
    settle();
  }
  std::shared_ptr<MainWindow> main_;
};

}  // namespace

TEST_F(FilePageTest, GuideSideBySideFrom640) {
  // 640 is the narrowest width that gets the side-by-side guide and 639 the widest that gets the
  // stacked one. The window is dropped on each pass, before show_page() replaces main_.
  for (const auto& [width, name] : {std::pair{640, "guide_side_by_side"}, std::pair{639, "guide_stacked"}}) {
    show_page(width);
    EXPECT_NE(find(QString::fromLatin1(name)), nullptr) << width;
    drop_window();
  }
}

TEST_F(FilePageTest, ListCountAndButtons) {
  show_page(900);
  EXPECT_TRUE(item("received_empty")->isVisible());
  EXPECT_FALSE(item("received_list")->isVisible());
  EXPECT_EQ(item("received_count")->property("text").toString(), "0");
  main_->files()->received_rows().set_rows({{"отчёт.pdf", "12 КБ · только что"}});
  main_->files()->set_received_folder("/home/user/Загрузки/Zavlink");
  settle();
  EXPECT_FALSE(item("received_empty")->isVisible());
  EXPECT_TRUE(item("received_list")->isVisible());
  EXPECT_EQ(item("received_count")->property("text").toString(), "1");

  // Both spies attach after the rows and folder are set, so they count only what the two clicks
  // emit.
  QSignalSpy refresh(main_->files(), &FileTransferPageFacade::refresh_received_files);
  QSignalSpy open(main_->files(), &FileTransferPageFacade::open_received_folder);
  click(item("refresh_files_button"));
  click(item("open_folder_button"));
  EXPECT_EQ(refresh.count(), 1);
  EXPECT_EQ(open.count(), 1);
}

// Every received row but the last ends in its divider, along its bottom
// edge; the rows follow the list as it grows and shrinks.
TEST_F(FilePageTest, ReceivedRowsAreDividedButTheLast) {
  show_page(900);
  // Rows are looked up by index in their object names, so settle() must run after set_rows() and
  // before this is called.
  auto dividers = [&] {
    QList<bool> out;
    for (int i = 0; i < main_->files()->received_rows().size(); ++i)
      out << child(item(QStringLiteral("received_row_%1").arg(i)), "divider")->property("active").toBool();
    return out;
  };
  main_->files()->received_rows().set_rows({{"a.pdf", "1 КБ · только что"}});
  settle();
  EXPECT_EQ(dividers(), (QList<bool>{false}));
  EXPECT_EQ(item("received_list")->height(), 56);
  main_->files()->received_rows().set_rows(
      {{"a.pdf", "1 КБ · только что"}, {"b.pdf", "2 КБ · только что"}, {"c.pdf", "3 КБ · вчера"}});
  settle();
  EXPECT_EQ(dividers(), (QList<bool>{true, true, false}));
  // A row is 56 high, so 55 puts the divider on its last pixel row.
  EXPECT_EQ(child(item("received_row_0"), "divider")->y(), 55);
  main_->files()->received_rows().set_rows({{"a.pdf", "1 КБ · только что"}, {"b.pdf", "2 КБ · только что"}});
  settle();
  EXPECT_EQ(dividers(), (QList<bool>{true, false}));
}

// The inbox circle is centred in its row, and stays at the row's left edge
// when the panel is too narrow for it.
TEST_F(UiTest, ReceivedFilesEmptyStateCentresItsCircle) {
  // The circle is 88 wide: (300 - 88) / 2 = 106. At 60 the same sum gives -14, which is held at 0.
  for (const auto& [width, x] : {std::pair{300, 106.0}, std::pair{88, 0.0}, std::pair{60, 0.0}}) {
    SCOPED_TRACE(width);
    host(QStringLiteral("ReceivedFilesEmptyState { objectName: \"panel\"; width: %1 }").arg(width), 400, 300);
    settle();
    EXPECT_DOUBLE_EQ(child(item("panel"), "inbox_circle")->x(), x);
    EXPECT_GE(item("panel")->implicitHeight(), 80 + 48 + 8);
    drop_window();
  }
}

TEST_F(FilePageTest, Screenshot) {
  show_page(900);
  const QImage empty = grab();
  main_->files()->set_received_folder("/home/user/Загрузки/Zavlink");
  main_->files()->received_rows().set_rows(
      {{"отчёт за квартал.pdf", "1,2 МБ · только что"}, {"фото.jpg", "640 КБ · 5 мин назад"}});
  settle();
  const QImage listed = grab();
  // The two images already grabbed do not depend on the window. The next page is 600 wide, below
  // the 640 limit, and gets no rows.
  drop_window();
  show_page(600);
  save_shot("file_page", montage({{"пусто", empty}, {"файлы", listed}, {"узкая", grab()}}));
}
