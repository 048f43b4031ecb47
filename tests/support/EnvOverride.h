#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets one environment variable for the life of a scope and puts the earlier value back.
class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(m_name, value);
    }
    ~EnvOverride() { qputenv(m_name, m_saved); }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
};
