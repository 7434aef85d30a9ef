/*
 * Turns errno values, resolver codes, signals and std::error_code into two kinds of text: short
 * Russian wording for people and the system's own wording with the symbolic name for logs. The
 * *_reason functions pack both into one Error, and errno_error hangs that under a message about
 * what was being done. Error::full then joins the readable texts along the cause chain, while
 * Error::logged adds the raw ones. The lookup tables return null for codes they lack, and the
 * public functions choose the fallback.
 */
#include "zavc/core/error.hpp"

#include <netdb.h>
#include <signal.h>
#include <string.h>

#include <asio/error.hpp>
#include <fmt/format.h>

#include "zavc/core/system_text.hpp"

namespace zavc {

// Walks from the outermost message to the root cause, for example "не удалось открыть a.txt: нет
// доступа". Links without text are skipped, so no doubled or leading colon appears; raw text is
// left out.
std::string Error::full() const {
  std::string out = text_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    if (e->text_.empty()) continue;
    if (!out.empty()) out += ": ";
    out += e->text_;
  }
  return out;
}

// Same walk as full(), with the raw text in brackets: "не удалось открыть a.txt: нет доступа
// (EACCES: Permission denied)". A link that has only raw text is still shown, as the brackets
// alone.
std::string Error::logged() const {
  std::string out;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->text_.empty() && e->raw_.empty()) continue;
    if (!out.empty()) out += ": ";
    out += e->text_;
    if (!e->raw_.empty()) out += (e->text_.empty() ? "(" : " (") + e->raw_ + ")";
  }
  return out;
}

Error system_reason(int err) { return Error(core::system_text(err)).with_raw(core::raw_system_text(err)); }

// For errno-based categories the raw text gets the symbolic name; other categories number their
// codes differently, so looking those up as errno would give a wrong name, and their own message
// is used.
Error system_reason(const std::error_code& ec) {
  const bool from_errno = ec.category() == std::system_category() || ec.category() == std::generic_category() ||
                          ec.category() == asio::system_category();
  return Error(core::system_text(ec)).with_raw(from_errno ? core::raw_system_text(ec.value()) : ec.message());
}

// EAI_SYSTEM says only that the real reason is in errno, so err is used in that case and ignored
// in the others. The caller must save errno right after the failed lookup.
Error resolver_reason(int gai_code, int err) {
  if (gai_code == EAI_SYSTEM) return system_reason(err);
  return Error(core::resolver_text(gai_code)).with_raw(core::raw_resolver_text(gai_code));
}

// The text becomes the outer message and the errno reason its cause, which is what lets full()
// print them in that order.
Error errno_error(std::string text, int err) { return Error(std::move(text), system_reason(err)); }

namespace core {

namespace {

// Returns static strings, or null for a code without wording. Values that are aliases on Linux
// must not get a case of their own: EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, and a
// duplicate case does not compile.
const char* errno_text(int err) {
  switch (err) {
    case ECONNREFUSED:
      return "соединение отклонено";
    case ECONNRESET:
      return "соединение сброшено";
    case ECONNABORTED:
      return "соединение прервано";
    case ETIMEDOUT:
      return "нет ответа";
    case EHOSTUNREACH:
      return "узел недоступен";
    case ENETUNREACH:
      return "сеть недоступна";
    case ENETDOWN:
      return "сеть выключена";
    case EADDRINUSE:
      return "адрес уже занят";
    case EADDRNOTAVAIL:
      return "адрес недоступен на этом компьютере";
    case EACCES:
      return "нет доступа";
    case EPERM:
      return "действие запрещено";
    case ENOENT:
      return "нет такого файла или папки";
    case EEXIST:
      return "уже существует";
    case ENOTDIR:
      return "не папка";
    case EISDIR:
      return "это папка";
    case ENOSPC:
      return "на диске нет места";
    case EROFS:
      return "диск только для чтения";
    // The first is the limit of the process and the second that of the whole system; the raw text
    // still tells them apart.
    case EMFILE:
    case ENFILE:
      return "открыто слишком много файлов";
    case ENOMEM:
      return "не хватает памяти";
    case EPIPE:
      return "соединение закрыто другой стороной";
    // This is what open reports when O_NOFOLLOW meets a symlink, hence the wording about a link in
    // place of a file.
    case ELOOP:
      return "ссылка вместо файла";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EINVAL:
      return "недопустимое значение";
    case EIO:
      return "ошибка ввода-вывода";
    case EAGAIN:
      return "ресурс временно недоступен";
    case EBUSY:
      return "файл или устройство занято";
    case EXDEV:
      return "нельзя перенести на другой диск";
    case ENODEV:
    case ENXIO:
      return "нет такого устройства";
    case ETXTBSY:
      return "файл занят запущенной программой";
    case EFBIG:
      return "файл слишком большой";
    case EMLINK:
      return "слишком много ссылок";
    case ENOTEMPTY:
      return "папка не пуста";
    case EDQUOT:
      return "превышена квота на диске";
    case EOPNOTSUPP:
      return "не поддерживается";
    case ENOSYS:
      return "не поддерживается системой";
    case EINTR:
      return "прервано";
    case ECANCELED:
      return "операция отменена";
    case ENOEXEC:
      return "файл не является программой";
    case E2BIG:
      return "слишком длинный список аргументов";
    case ESRCH:
      return "нет такого процесса";
    case ENOTCONN:
      return "нет соединения";
    case ESHUTDOWN:
      return "соединение закрыто";
    case EHOSTDOWN:
      return "узел выключен";
    case EMSGSIZE:
      return "слишком длинное сообщение";
    case EAFNOSUPPORT:
      return "такие адреса не поддерживаются";
    case ENOBUFS:
      return "не хватает памяти для сетевых буферов";
    case EPROTO:
      return "ошибка протокола";
    case EOVERFLOW:
    case ERANGE:
      return "значение слишком велико";
    case EILSEQ:
      return "недопустимая последовательность байтов";
    case ESTALE:
      return "файл на сетевом диске устарел";
    case ENOMEDIUM:
      return "нет носителя";
    case EUCLEAN:
      return "файловая система повреждена";
    default:
      return nullptr;
  }
}

// EAI_SYSTEM is absent on purpose of the lookup: resolver_text answers it from errno before coming
// here.
const char* resolver_words(int gai_code) {
  switch (gai_code) {
    case EAI_NONAME:
      return "такого имени нет в DNS";
    case EAI_NODATA:
      return "у этого имени нет адреса";
    case EAI_ADDRFAMILY:
      return "у этого имени нет адреса нужного вида";
    case EAI_AGAIN:
      return "DNS не ответил — попробуйте ещё раз";
    case EAI_FAIL:
      return "DNS не смог ответить";
    case EAI_FAMILY:
      return "такие адреса не поддерживаются";
    case EAI_SOCKTYPE:
      return "такой вид сокета не поддерживается";
    case EAI_SERVICE:
      return "неизвестный порт";
    case EAI_MEMORY:
      return "не хватает памяти";
    case EAI_BADFLAGS:
      return "недопустимое значение";
    case EAI_OVERFLOW:
      return "значение слишком велико";
    default:
      return nullptr;
  }
}

// The C library gives only a description through gai_strerror, so the symbolic names are listed
// here. EAI_SYSTEM is included because raw_resolver_text may be called with it directly.
const char* resolver_name(int gai_code) {
  switch (gai_code) {
    case EAI_NONAME:
      return "EAI_NONAME";
    case EAI_NODATA:
      return "EAI_NODATA";
    case EAI_ADDRFAMILY:
      return "EAI_ADDRFAMILY";
    case EAI_AGAIN:
      return "EAI_AGAIN";
    case EAI_FAIL:
      return "EAI_FAIL";
    case EAI_FAMILY:
      return "EAI_FAMILY";
    case EAI_SOCKTYPE:
      return "EAI_SOCKTYPE";
    case EAI_SERVICE:
      return "EAI_SERVICE";
    case EAI_MEMORY:
      return "EAI_MEMORY";
    case EAI_BADFLAGS:
      return "EAI_BADFLAGS";
    case EAI_OVERFLOW:
      return "EAI_OVERFLOW";
    case EAI_SYSTEM:
      return "EAI_SYSTEM";
    default:
      return nullptr;
  }
}

// Signals left out here, such as SIGUSR1, fall back to their abbreviation in signal_text.
const char* signal_words(int sig) {
  switch (sig) {
    case SIGABRT:
      return "аварийное завершение";
    case SIGSEGV:
      return "обращение к чужой памяти";
    case SIGBUS:
      return "ошибка доступа к памяти";
    case SIGFPE:
      return "арифметическая ошибка";
    case SIGILL:
      return "недопустимая инструкция";
    case SIGKILL:
      return "принудительно остановлена";
    case SIGTERM:
      return "остановлена по запросу";
    case SIGINT:
      return "прервана с клавиатуры";
    case SIGQUIT:
      return "выход с клавиатуры";
    case SIGHUP:
      return "терминал закрыт";
    case SIGPIPE:
      return "запись в закрытый канал";
    case SIGTRAP:
      return "остановка отладчика";
    case SIGXCPU:
      return "превышено время процессора";
    case SIGXFSZ:
      return "превышен размер файла";
    case SIGSYS:
      return "недопустимый системный вызов";
    default:
      return nullptr;
  }
}

}  // namespace

// Three steps down: own wording, then the symbolic name, then the bare number. EDEADLK has no
// wording and gives "системная ошибка EDEADLK"; a value unknown to the C library, such as 9999,
// gives "системная ошибка 9999".
std::string system_text(int err) {
  if (const char* t = errno_text(err)) return t;
  if (const char* name = strerrorname_np(err)) return fmt::format("системная ошибка {}", name);
  return fmt::format("системная ошибка {}", err);
}

// err matters only for EAI_SYSTEM. An unlisted code gets the general "not found in DNS" wording,
// and the number survives only in the raw text.
std::string resolver_text(int gai_code, int err) {
  if (gai_code == EAI_SYSTEM) return system_text(err);
  if (const char* t = resolver_words(gai_code)) return t;
  return "имя не найдено в DNS";
}

// EAI_NONAME gives "EAI_NONAME: Name or service not known". Without a known name the description
// stands alone, and the number is used only if there is no description either.
std::string raw_resolver_text(int gai_code) {
  const char* words = gai_strerror(gai_code);
  if (const char* name = resolver_name(gai_code)) return fmt::format("{}: {}", name, words);
  return words ? words : fmt::format("EAI {}", gai_code);
}

// sigabbrev_np returns the name without its prefix, "USR1" for SIGUSR1, so SIG is put back.
// Real-time signals have no abbreviation and end up as a number.
std::string signal_text(int sig) {
  if (const char* t = signal_words(sig)) return t;
  if (const char* name = sigabbrev_np(sig)) return fmt::format("SIG{}", name);
  return fmt::format("сигнал {}", sig);
}

// The text may lie in buf, so it has to be copied into the returned string before this function
// ends.
std::string raw_system_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  const char* words = strerror_r(err, buf, sizeof buf);
  if (const char* name = strerrorname_np(err)) return fmt::format("{}: {}", name, words);
  return words;
}

// The category decides how the number is read, since the same value means different things in
// different categories. The errno categories go first and share the table above; asio's two
// resolver categories follow.
std::string system_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category() ||
      ec.category() == asio::system_category()) {
    return system_text(ec.value());
  }
  if (ec.category() == asio::error::get_netdb_category()) {
    switch (ec.value()) {
      case asio::error::host_not_found:
        return "такого имени нет в DNS";
      case asio::error::host_not_found_try_again:
        return "DNS не ответил — попробуйте ещё раз";
      case asio::error::no_data:
        return "у этого имени нет адреса";
      default:
        return "имя не найдено в DNS";
    }
  }
  if (ec.category() == asio::error::get_addrinfo_category()) {
    if (ec.value() == asio::error::service_not_found) return "неизвестный порт";
    return "имя не найдено в DNS";
  }
  // End of stream is asio's own condition and no errno value, so the errno table cannot word it.
  if (ec == asio::error::eof) return "соединение закрыто другой стороной";
  if (ec == asio::error::operation_aborted) return "операция отменена";
  return ec.message();
}

}  // namespace core

}  // namespace zavc
