#include "zavc/core/error.hpp"

#include <netdb.h>

#include <asio/error.hpp>

#include "zavc/core/system_text.hpp"

#include <cstring>

namespace zavc {

std::string Error::full() const {
  std::string out = text_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    if (e->text_.empty()) continue;
    if (!out.empty()) out += ": ";
    out += e->text_;
  }
  return out;
}

Error errno_error(std::string text, int err) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return Error(std::move(text), Error(msg));
}

namespace core {

namespace {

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
    case EMFILE:
    case ENFILE:
      return "открыто слишком много файлов";
    case ENOMEM:
      return "не хватает памяти";
    case EPIPE:
      return "соединение закрыто другой стороной";
    case ELOOP:
      return "ссылка вместо файла";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EINVAL:
      return "недопустимое значение";
    default:
      return nullptr;
  }
}

}  // namespace

std::string system_text(int err) {
  if (const char* t = errno_text(err)) return t;
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  return strerror_r(err, buf, sizeof buf);
}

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
  if (ec == asio::error::eof) return "соединение закрыто другой стороной";
  if (ec == asio::error::operation_aborted) return "операция отменена";
  return ec.message();
}

}  // namespace core

}  // namespace zavc
