#include "Services/Runtime/DefaultsStore.h"

#include <cmath>
#include <limits>

namespace veltor {
namespace {

qint64 truncatedToInteger(double number)
{
    if (!std::isfinite(number))
        return 0;
    // Clamp before converting: out-of-range double-to-integer is undefined.
    if (number >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(number));
}

} // namespace

DefaultsStore::DefaultsStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings))
{}

std::unique_ptr<DefaultsStore> DefaultsStore::openFile(const QString& filePath)
{
    return std::make_unique<DefaultsStore>(std::make_unique<QSettings>(filePath, QSettings::IniFormat));
}

bool DefaultsStore::contains(const QString& key) const
{
    std::lock_guard lock(m_lock);
    return m_settings->contains(key);
}

QVariant DefaultsStore::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(m_lock);
    return m_settings->value(key, fallback);
}

void DefaultsStore::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_lock);
    m_settings->setValue(key, value);
}

void DefaultsStore::remove(const QString& key)
{
    std::lock_guard lock(m_lock);
    m_settings->remove(key);
}

QStringList DefaultsStore::allKeys() const
{
    std::lock_guard lock(m_lock);
    return m_settings->allKeys();
}

qint64 DefaultsStore::integer(const QString& key) const
{
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::Bool: return stored.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return stored.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = stored.toULongLong();
        return number > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(number);
    }
    case QMetaType::Float:
    case QMetaType::Double: return truncatedToInteger(stored.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = stored.toString().trimmed();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return number;
        const double real = text.toDouble(&ok);
        return ok ? truncatedToInteger(real) : 0;
    }
    default: return 0;
    }
}

bool DefaultsStore::boolean(const QString& key) const
{
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::Bool: return stored.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = stored.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes")
            return true;
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && number != 0;
    }
    default: return stored.canConvert<double>() && stored.toDouble() != 0;
    }
}

void DefaultsStore::sync()
{
    std::lock_guard lock(m_lock);
    m_settings->sync();
}

QSettings::Status DefaultsStore::status() const
{
    std::lock_guard lock(m_lock);
    return m_settings->status();
}

QString DefaultsStore::fileName() const
{
    std::lock_guard lock(m_lock);
    return m_settings->fileName();
}

} // namespace veltor
