#pragma once

// Folders laid out like tool installs, for the tool discovery tests: a
// temporary folder inside the run's isolated test root, with helpers that write
// executables, ownership markers and links into it.

#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Runtime/VeltorRuntimeContext.h"
#include "Services/SystemInterfaces/ManagedToolOwnedRoot.h"
#include "Services/Tools/ToolSearchScope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace veltor::test {

// A runtime context without isolation, shared by the tests that exercise the
// managed and system folders (the process itself always runs isolated).
inline const VeltorRuntimeContext& productionContext()
{
    static const VeltorRuntimeContext context;
    return context;
}

inline const QString anyDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class ToolTree {
public:
    ToolTree() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/tools-XXXXXX"))
    {
        if (!m_dir.isValid())
            ADD_FAILURE() << "cannot create a tool tree";
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    }

    const QString& root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + u'/' + relative; }

    QString folder(const QString& relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    QString write(const QString& relative, const QByteArray& contents, mode_t mode = 0644) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            ADD_FAILURE() << "cannot write " << full.toStdString();
        file.close();
        chmod(relative, mode);
        return full;
    }

    // A small wrapper script: a real file that stands where a tool would.
    QString executable(const QString& relative, const QByteArray& body = "exit 0\n") const
    {
        return write(relative, "#!/bin/sh\n" + body, 0755);
    }

    void chmod(const QString& relative, mode_t mode) const
    {
        if (::chmod(QFile::encodeName(path(relative)).constData(), mode) != 0)
            ADD_FAILURE() << "chmod " << relative.toStdString();
    }

    // A symbolic link at `relative` whose stored destination is `destination`
    // (absolute, or relative to the link's folder) exactly.
    QString link(const QString& destination, const QString& relative) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        if (::symlink(QFile::encodeName(destination).constData(), QFile::encodeName(full).constData()) != 0)
            ADD_FAILURE() << "symlink " << relative.toStdString();
        return full;
    }

    // The ownership marker in `folderRelative`, with the given fields.
    QString marker(const QString& folderRelative, const QString& toolID, const QString& digest = anyDigest,
                   qint64 schemaVersion = 1, const QString& owner = ManagedToolOwnedRoot::ownerIdentifier) const
    {
        const QJsonObject object{{QStringLiteral("schemaVersion"), schemaVersion},
                                 {QStringLiteral("owner"), owner},
                                 {QStringLiteral("toolID"), toolID},
                                 {QStringLiteral("distributionSHA256"), digest}};
        return write(folderRelative + u'/' + ManagedToolOwnedRoot::markerFileName,
                     QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // A scope without isolation whose home and package prefix lie in the tree.
    ToolSearchScope productionScope(const QString& home = QStringLiteral("home"),
                                    const QString& prefix = QStringLiteral("usr")) const
    {
        return ToolSearchScope{&productionContext(), folder(home), folder(prefix)};
    }
    // The process's own, isolated context, with the home in the tree.
    ToolSearchScope isolatedScope(const QString& home = QStringLiteral("home")) const
    {
        return ToolSearchScope{&VeltorRuntimeContext::current(), folder(home), QStringLiteral("/usr")};
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace veltor::test
