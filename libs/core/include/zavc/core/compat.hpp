// Stand-ins for two C++23/20 library pieces that libstdc++ 12 does not offer
// to clang 14 (used only for the libFuzzer build): std::expected and
// std::source_location. g++ builds always use the real ones.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Marks a value as an error, so that returning it builds a failed expected even when T and E are
// the same type.
template <class E>
class unexpected {
 public:
  // The constraint leaves copies and moves of unexpected itself to the implicit constructors;
  // otherwise this template could try to build E from a whole unexpected.
  template <class G = E>
  requires(!is_same_v<remove_cvref_t<G>, unexpected>) constexpr explicit unexpected(G&& e) : e_(std::forward<G>(e)) {}
  constexpr const E& error() const& noexcept { return e_; }
  constexpr E& error() & noexcept { return e_; }
  constexpr E&& error() && noexcept { return std::move(e_); }

 private:
  E e_;
};
// E cannot be deduced from the constructor's own parameter G, so this guide is what lets
// std::unexpected(e) be written without naming the type.
template <class E>
unexpected(E) -> unexpected<E>;

struct unexpect_t {
  // Being explicit, the tag cannot be made from a bare {} argument, which would make constructor
  // calls ambiguous.
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

// Thrown by value() on a failed expected. The text of what() is fixed; the details are in error().
template <class E>
class bad_expected_access : public exception {
 public:
  explicit bad_expected_access(E e) : e_(std::move(e)) {}
  const char* what() const noexcept override { return "bad expected access"; }
  const E& error() const& noexcept { return e_; }

 private:
  E e_;
};

namespace zavc_compat {
// Wrapping the error keeps the variant's two alternatives distinct types even when T equals E.
template <class E>
struct ErrBox {
  E e;
};
template <class T>
struct is_expected : false_type {};
}  // namespace zavc_compat

// Holds either a value or an error in one variant: index 0 is the value (monostate when T is
// void), index 1 the boxed error. The index alone decides success, so every constructor picks it
// explicitly.
template <class T, class E>
class expected {
  using Box = zavc_compat::ErrBox<E>;
  using Stored = conditional_t<is_void_v<T>, monostate, T>;

 public:
  using value_type = T;
  using error_type = E;
  template <class U>
  using rebind = expected<U, E>;

  // A default-constructed object is a success, which is how a void function reports that all went
  // well.
  constexpr expected() requires(is_void_v<T> || is_default_constructible_v<T>) : v_(in_place_index<0>) {}
  // Implicit, so a function can simply return its value. The exclusions keep copies of expected
  // and the in_place form out of this overload.
  template <class U = Stored>
  requires(!is_void_v<T> && !is_same_v<remove_cvref_t<U>, expected> && !is_same_v<remove_cvref_t<U>, in_place_t> &&
           is_constructible_v<Stored, U>) constexpr expected(U&& v)
      : v_(in_place_index<0>, std::forward<U>(v)) {}
  // Implicit too, and G may differ from E as long as E can be built from it.
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, Box{E(u.error())}) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, Box{E(std::move(u).error())}) {}
  template <class... A>
  constexpr explicit expected(in_place_t, A&&... a) : v_(in_place_index<0>, std::forward<A>(a)...) {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a) : v_(in_place_index<1>, Box{E(std::forward<A>(a)...)}) {}
  // Converts between value types, such as expected<int, E> to expected<long, E>. Index 0 is
  // default-constructed first and then replaced, so T must be default constructible even when the
  // source holds an error.
  template <class U, class G>
  requires(!is_same_v<U, T> && (is_void_v<T> == is_void_v<U>)) constexpr expected(const expected<U, G>& o)
      : v_(in_place_index<0>) {
    if (o.has_value()) {
      if constexpr (!is_void_v<T>) v_.template emplace<0>(*o);
    } else {
      v_.template emplace<1>(Box{E(o.error())});
    }
  }
  // Moves the content out; the source keeps its state (value or error) but with a moved-from
  // content.
  template <class U, class G>
  requires(!is_same_v<U, T> && (is_void_v<T> == is_void_v<U>)) constexpr expected(expected<U, G>&& o)
      : v_(in_place_index<0>) {
    if (o.has_value()) {
      if constexpr (!is_void_v<T>) v_.template emplace<0>(std::move(*o));
    } else {
      v_.template emplace<1>(Box{E(std::move(o).error())});
    }
  }

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // The U = T parameter delays the return type until use, since void& would not compile when T is
  // void. On an error std::get throws bad_variant_access.
  template <class U = T>
  requires(!is_void_v<U>) constexpr U& operator*() & { return std::get<0>(v_); }
  template <class U = T>
  requires(!is_void_v<U>) constexpr const U& operator*() const& { return std::get<0>(v_); }
  template <class U = T>
  requires(!is_void_v<U>) constexpr U&& operator*() && { return std::move(std::get<0>(v_)); }
  // Does nothing and does not check for an error.
  constexpr void operator*() const requires is_void_v<T> {}
  template <class U = T>
  requires(!is_void_v<U>) constexpr U* operator->() { return &std::get<0>(v_); }
  template <class U = T>
  requires(!is_void_v<U>) constexpr const U* operator->() const { return &std::get<0>(v_); }

  // The parentheses in the return make decltype(auto) yield a reference, not a copy. For void T
  // nothing is returned, and the call only checks.
  constexpr decltype(auto) value() & {
    if (!has_value()) throw bad_expected_access<E>(error());
    if constexpr (!is_void_v<T>) return (std::get<0>(v_));
  }
  constexpr decltype(auto) value() const& {
    if (!has_value()) throw bad_expected_access<E>(error());
    if constexpr (!is_void_v<T>) return (std::get<0>(v_));
  }
  constexpr decltype(auto) value() && {
    if (!has_value()) throw bad_expected_access<E>(error());
    if constexpr (!is_void_v<T>) return std::move(std::get<0>(v_));
  }

  // Call only after a failed has_value(): on a success std::get throws bad_variant_access.
  constexpr E& error() & { return std::get<1>(v_).e; }
  constexpr const E& error() const& { return std::get<1>(v_).e; }
  constexpr E&& error() && { return std::move(std::get<1>(v_).e); }

  // Returns by value, and the fallback argument is evaluated by the caller even when it is not
  // needed.
  template <class U>
  constexpr Stored value_or(U&& d) const& {
    return has_value() ? std::get<0>(v_) : static_cast<Stored>(std::forward<U>(d));
  }
  template <class U>
  constexpr Stored value_or(U&& d) && {
    return has_value() ? std::move(std::get<0>(v_)) : static_cast<Stored>(std::forward<U>(d));
  }

  // Replaces a value or an error alike, leaving a success, and returns a reference to the new
  // value.
  template <class... A>
  constexpr decltype(auto) emplace(A&&... a) {
    return v_.template emplace<0>(std::forward<A>(a)...);
  }

  // For steps that can fail themselves: f returns an expected, and it is not called when this one
  // holds an error.
  template <class F>
  constexpr auto and_then(F&& f) & {
    return and_then_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto and_then(F&& f) const& {
    return and_then_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto and_then(F&& f) && {
    return and_then_impl(std::move(*this), std::forward<F>(f));
  }
  // For steps that cannot fail: f returns a plain result, which is wrapped. A held 3 with a
  // doubling f becomes a held 6.
  template <class F>
  constexpr auto transform(F&& f) const& {
    return transform_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto transform(F&& f) && {
    return transform_impl(std::move(*this), std::forward<F>(f));
  }
  // Calls f with the error to recover or replace it. A success is copied into the type f returns.
  template <class F>
  constexpr auto or_else(F&& f) const& {
    using R = remove_cvref_t<invoke_result_t<F, const E&> >;
    return has_value() ? R(*this) : std::invoke(std::forward<F>(f), error());
  }
  template <class F>
  constexpr auto transform_error(F&& f) const& {
    using G = remove_cv_t<invoke_result_t<F, const E&> >;
    // Only the error goes through f; the value type stays T.
    if (!has_value()) return expected<T, G>(unexpect, std::invoke(std::forward<F>(f), error()));
    if constexpr (is_void_v<T>) {
      return expected<T, G>();
    } else {
      return expected<T, G>(std::get<0>(v_));
    }
  }

 private:
  // Self carries the caller's value category, so an lvalue's content is passed by reference and an
  // rvalue's can be moved. A failure is rebuilt in f's return type, whose value type may differ.
  template <class Self, class F>
  static constexpr auto and_then_impl(Self&& self, F&& f) {
    if constexpr (is_void_v<T>) {
      using R = remove_cvref_t<invoke_result_t<F> >;
      if (!self.has_value()) return R(unexpect, std::forward<Self>(self).error());
      return std::invoke(std::forward<F>(f));
    } else {
      using R = remove_cvref_t<invoke_result_t<F, decltype(*std::forward<Self>(self))> >;
      if (!self.has_value()) return R(unexpect, std::forward<Self>(self).error());
      return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
    }
  }
  // Void needs its own branches on both sides: a void T gives f no argument, and a void result
  // cannot be passed to a constructor, so f is called first and an empty success returned.
  template <class Self, class F>
  static constexpr auto transform_impl(Self&& self, F&& f) {
    if constexpr (is_void_v<T>) {
      using U = remove_cv_t<invoke_result_t<F> >;
      if (!self.has_value()) return expected<U, E>(unexpect, std::forward<Self>(self).error());
      if constexpr (is_void_v<U>) {
        std::invoke(std::forward<F>(f));
        return expected<U, E>();
      } else {
        return expected<U, E>(std::invoke(std::forward<F>(f)));
      }
    } else {
      using U = remove_cv_t<invoke_result_t<F, decltype(*std::forward<Self>(self))> >;
      if (!self.has_value()) return expected<U, E>(unexpect, std::forward<Self>(self).error());
      if constexpr (is_void_v<U>) {
        std::invoke(std::forward<F>(f), *std::forward<Self>(self));
        return expected<U, E>();
      } else {
        return expected<U, E>(std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
      }
    }
  }

  variant<Stored, Box> v_;
};

}  // namespace std
#endif

#if defined(__cpp_lib_source_location)
#include <source_location>
#else
#include <cstdint>
namespace std {
struct source_location {
  // The builtins are default arguments, so they are evaluated where current() is called and give
  // the caller's file, function and line. Moved into the body, they would describe this function.
  static constexpr source_location current(const char* file = __builtin_FILE(), const char* fn = __builtin_FUNCTION(),
                                           std::uint_least32_t line = __builtin_LINE()) noexcept {
    source_location s;
    s.file_ = file;
    s.fn_ = fn;
    s.line_ = line;
    return s;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return fn_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  // Zero stands for an unknown column.
  constexpr std::uint_least32_t column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  const char* fn_ = "";
  std::uint_least32_t line_ = 0;
};
}  // namespace std
#endif
