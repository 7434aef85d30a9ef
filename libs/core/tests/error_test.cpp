#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <csignal>

#include "zavc/core/error.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/system_text.hpp"

namespace zavc {
namespace {

// The system's reasons come out in Russian wherever a sentence names them,
// errno values and signals alike; one the table lacks is named by its
// symbol, never by the C library's English. The log keeps the raw words.
TEST(SystemText, ReasonsAreRussianAndTheLogKeepsTheSystemsWords) {
  const struct {
    int err;
    const char* words;
  } errnos[] = {
      {EPERM, "действие запрещено"},       {EACCES, "нет доступа"},
      {ENOSPC, "на диске нет места"},      {EXDEV, "нельзя перенести на другой диск"},
      {ENOTEMPTY, "папка не пуста"},       {EFBIG, "файл слишком большой"},
      {EIO, "ошибка ввода-вывода"},        {ECANCELED, "операция отменена"},
      {EXFULL, "системная ошибка EXFULL"}, {4095, "системная ошибка 4095"},
  };
  for (const auto& c : errnos) {
    EXPECT_EQ(core::system_text(c.err), c.words) << c.err;
    EXPECT_EQ(core::system_text(std::error_code(c.err, std::generic_category())), c.words) << c.err;
  }
  const struct {
    int sig;
    const char* words;
  } signals[] = {
      {SIGABRT, "аварийное завершение"},
      {SIGSEGV, "обращение к чужой памяти"},
      {SIGKILL, "принудительно остановлена"},
      {SIGUSR1, "SIGUSR1"},
  };
  for (const auto& c : signals) EXPECT_EQ(core::signal_text(c.sig), c.words) << c.sig;

  const Error e = errno_error("«отчёт.pdf» не открыть", EPERM);
  EXPECT_EQ(e.full(), "«отчёт.pdf» не открыть: действие запрещено");
  EXPECT_EQ(e.logged(), "«отчёт.pdf» не открыть: действие запрещено (EPERM: Operation not permitted)");
  EXPECT_EQ(log::kv("error", e).value, e.logged());
  const Error outer = e.context("файл не отправлен");
  EXPECT_EQ(outer.full(), "файл не отправлен: «отчёт.pdf» не открыть: действие запрещено");
  EXPECT_EQ(system_reason(std::make_error_code(std::errc::no_space_on_device)).logged(),
            "на диске нет места (ENOSPC: No space left on device)");
}

// The resolver's codes too: its common ones in words of their own, any
// other as a name not found; EAI_SYSTEM is the errno value beside it.
TEST(SystemText, TheResolversCodesAreRussianToo) {
  const struct {
    int code;
    int err;
    const char* words;
  } codes[] = {
      {EAI_NONAME, 0, "такого имени нет в DNS"},
      {EAI_AGAIN, 0, "DNS не ответил — попробуйте ещё раз"},
      {EAI_FAIL, 0, "DNS не смог ответить"},
      {EAI_SERVICE, 0, "неизвестный порт"},
      {EAI_SYSTEM, ECONNREFUSED, "соединение отклонено"},
      {-999, 0, "имя не найдено в DNS"},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(core::resolver_text(c.code, c.err), c.words) << c.code;
    EXPECT_EQ(resolver_reason(c.code, c.err).full(), c.words) << c.code;
  }
  EXPECT_EQ(resolver_reason(EAI_NONAME).logged(), "такого имени нет в DNS (EAI_NONAME: Name or service not known)");
  EXPECT_EQ(resolver_reason(EAI_SYSTEM, ECONNREFUSED).logged(),
            "соединение отклонено (ECONNREFUSED: Connection refused)");
}

}  // namespace
}  // namespace zavc
