#pragma once

#include <stdexcept>
#include <string>

// A failure reported by SQLite: the result code and SQLite's own message, with
// the statement that failed when there was one.
class SqliteError : public std::runtime_error
{
public:
    SqliteError(int code, const std::string &message) : std::runtime_error(message), m_code(code) {}

    // The primary or extended SQLite result code (SQLITE_CONSTRAINT, ...).
    int code() const { return m_code; }

private:
    int m_code;
};
