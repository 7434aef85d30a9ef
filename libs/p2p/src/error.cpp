/*
 * Builds an Error from a kind: a fixed Russian phrase, then a colon and the detail when one is
 * given. The overload with a cause takes its text from the first function, so both word a kind the
 * same way.
 */
#include "zavc/p2p/error.hpp"

#include <fmt/format.h>

namespace zavc::p2p {

Error p2p_error(P2pError kind, std::string detail) {
  const char* text = "";
  // With no default label, a compiler that checks enum switches can point out a kind added without
  // a phrase.
  switch (kind) {
    case P2pError::Bind:
      text = "не удалось занять порт UDP";
      break;
    case P2pError::EndpointClosed:
      text = "узел закрыт";
      break;
    case P2pError::NoPath:
      text = "нет пути к узлу";
      break;
    case P2pError::TimedOut:
      text = "узел не ответил вовремя";
      break;
    case P2pError::WrongKey:
      text = "ключ узла не совпал";
      break;
    case P2pError::AlpnRefused:
      text = "узел не принимает этот протокол";
      break;
    case P2pError::HandshakeFailed:
      text = "не удалось установить защищённое соединение";
      break;
    case P2pError::ConnectionClosed:
      text = "соединение закрыто";
      break;
    case P2pError::TooManyStreams:
      text = "слишком много потоков";
      break;
    case P2pError::DatagramsOff:
      text = "узел не принимает датаграммы";
      break;
    case P2pError::DatagramTooLarge:
      text = "датаграмма слишком большая";
      break;
  }
  std::string t = text;
  // An empty detail leaves no dangling colon; NoPath with detail "x" gives "нет пути к узлу: x".
  if (!detail.empty()) t = fmt::format("{}: {}", t, detail);
  return Error(kind, std::move(t));
}

Error p2p_error(P2pError kind, std::string detail, Error cause) {
  Error e = p2p_error(kind, std::move(detail));
  return Error(kind, e.text(), std::move(cause));
}

}  // namespace zavc::p2p
