/*
 * Carries either a value or an Error in a std::variant, whose index 0 is the value and 1 the
 * error. The implicit constructors let a function return a value or an Error directly, and callers
 * test isError before taking value() or error(). Result<void> keeps only a flag beside a
 * default-made Error.
 */
#pragma once

#include "Error.h"

#include <cassert>
#include <utility>
#include <variant>

namespace quorvex {

// Either a value or an Error, never both. Failures cross subsystem boundaries as these values.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool isSuccess() const { return m_state.index() == 0; }
    bool isError() const { return m_state.index() == 1; }
    explicit operator bool() const { return isSuccess(); }

    // The assert checks only in debug builds; without it std::get on the wrong alternative throws
    // std::bad_variant_access.
    T& value() &
    {
        assert(isSuccess());
        return std::get<0>(m_state);
    }
    const T& value() const&
    {
        assert(isSuccess());
        return std::get<0>(m_state);
    }
    // The rvalue overloads move the value or error out, as in std::move(result).error().
    T&& value() &&
    {
        assert(isSuccess());
        return std::get<0>(std::move(m_state));
    }

    const Error& error() const&
    {
        assert(isError());
        return std::get<1>(m_state);
    }
    Error&& error() &&
    {
        assert(isError());
        return std::get<1>(std::move(m_state));
    }

private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    static Result success() { return {}; }

    bool isSuccess() const { return !m_failed; }
    bool isError() const { return m_failed; }
    explicit operator bool() const { return isSuccess(); }

    const Error& error() const&
    {
        assert(m_failed);
        return m_error;
    }
    Error&& error() &&
    {
        assert(m_failed);
        return std::move(m_error);
    }

private:
    Error m_error;
    bool m_failed = false;
};

using VoidResult = Result<void>;

} // namespace quorvex
