#pragma once

#include "util/Error.h"

#include <cassert>
#include <utility>
#include <variant>

namespace quorvex {

// Either a value or a failure, never both. Failures cross subsystem boundaries as these values.
// The failure is an Error but where a caller needs more to choose its own Error: the file
// helpers' failures say which step failed.
template <typename T, typename E = Error> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool isSuccess() const { return m_state.index() == 0; }
    bool isError() const { return m_state.index() == 1; }
    explicit operator bool() const { return isSuccess(); }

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
    T&& value() &&
    {
        assert(isSuccess());
        return std::get<0>(std::move(m_state));
    }

    const E& error() const&
    {
        assert(isError());
        return std::get<1>(m_state);
    }
    E&& error() &&
    {
        assert(isError());
        return std::get<1>(std::move(m_state));
    }

private:
    std::variant<T, E> m_state;
};

template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)), m_failed(true) {}

    static Result success() { return {}; }

    bool isSuccess() const { return !m_failed; }
    bool isError() const { return m_failed; }
    explicit operator bool() const { return isSuccess(); }

    const E& error() const&
    {
        assert(m_failed);
        return m_error;
    }
    E&& error() &&
    {
        assert(m_failed);
        return std::move(m_error);
    }

private:
    E m_error;
    bool m_failed = false;
};

using VoidResult = Result<void>;

} // namespace quorvex
