#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>

namespace veltor {

// The application's key-value preference store (the user defaults): one
// long-lived QSettings behind a lock, so that one store can be shared by every
// thread (a single QSettings object is not safe to use from several threads).
// The process-wide store is VeltorRuntime::defaults(); policies take a store as
// an argument so that tests can pass their own.
//
// QSettings keeps text in its file, so a value written as a number or Boolean
// reads back as text after a restart: read numbers with integer() and flags with
// boolean(), never with QVariant::value<T>() on the stored variant.
//
// Writes report no errors to the caller; sync() writes pending changes now (the
// store also writes them at destruction and from time to time).
class DefaultsStore {
public:
    // Takes ownership of `settings`.
    explicit DefaultsStore(std::unique_ptr<QSettings> settings);
    // A store kept in the INI file at `filePath` (created on the first write).
    static std::unique_ptr<DefaultsStore> openFile(const QString& filePath);

    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // Whether any value is stored under `key` (the store's "object for key").
    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList allKeys() const;

    // The value under `key` read as an integer: a number (fractions cut toward
    // zero), a Boolean as 0/1, or a text holding one; 0 when missing or unreadable.
    qint64 integer(const QString& key) const;
    // The value under `key` read as a flag: true for a true Boolean, a non-zero
    // number, or a text "true", "yes" (any case) or a non-zero number; false otherwise.
    bool boolean(const QString& key) const;

    void sync();
    QSettings::Status status() const;
    QString fileName() const;

private:
    mutable std::mutex m_lock;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace veltor
