#include "Platform/MountTable.h"

#include <QFile>
#include <QSet>

#include <sys/statvfs.h>

namespace veltor {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
QString decodeOctalEscapes(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

bool MountEntry::isPseudoFileSystem() const
{
    static const QSet<QString> pseudo{
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),
        QStringLiteral("overlay"),
        QStringLiteral("squashfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("securityfs"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("autofs"),
        QStringLiteral("fusectl"),
        QStringLiteral("configfs"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("nsfs"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"),
        QStringLiteral("nfsd"),
    };
    return pseudo.contains(fileSystem);
}

bool MountEntry::isNetworkFileSystem() const
{
    static const QSet<QString> network{
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),           QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"),      QStringLiteral("fuse.sshfs"),     QStringLiteral("9p"),   QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),  QStringLiteral("fuse.glusterfs"), QStringLiteral("afs"),  QStringLiteral("davfs"),
        QStringLiteral("fuse.davfs"),
    };
    return network.contains(fileSystem);
}

bool MountEntry::isHidden() const
{
    static const QStringList hiddenRoots{
        QStringLiteral("/proc"),
        QStringLiteral("/sys"),
        QStringLiteral("/dev"),
        QStringLiteral("/run"),
        QStringLiteral("/boot"),
        QStringLiteral("/snap"),
        QStringLiteral("/var/lib/docker"),
        QStringLiteral("/var/snap"),
    };
    if (mountPoint.startsWith(QStringLiteral("/run/media/")))
        return false;
    for (const QString& root : hiddenRoots)
        if (mountPoint == root || mountPoint.startsWith(root + u'/'))
            return true;
    return false;
}

namespace MountTable {

QList<MountEntry> parse(const QByteArray& mountinfo)
{
    // "<id> <parent> <major:minor> <root> <mount point> <options> [optional...] - <fs> <source> <super options>"
    QList<MountEntry> entries;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 6 || separator < 6 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        entry.mountPoint = decodeOctalEscapes(fields[4]);
        entry.readOnly = fields[5].split(',').contains("ro");
        entry.fileSystem = decodeOctalEscapes(fields[separator + 1]);
        entry.source = decodeOctalEscapes(fields[separator + 2]);
        if (!entry.mountPoint.startsWith(u'/'))
            continue;
        entries.append(entry);
    }
    return entries;
}

QList<MountEntry> current()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

std::optional<Capacity> capacity(const QString& path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const auto fragment = qint64(info.f_frsize ? info.f_frsize : info.f_bsize);
    return Capacity{qint64(info.f_blocks) * fragment, qint64(info.f_bavail) * fragment};
}

} // namespace MountTable
} // namespace veltor
