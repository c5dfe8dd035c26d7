#pragma once

// Writers of the companion files beside reference data, in the layouts the
// readers expect, for tests that need a file with a cached digest, header
// metadata or readiness evidence.

#include "Platform/FileIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace veltor::test {

inline void writeBytes(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

inline QString sha256Hex(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// The checksum sidecar text that fits `file` now ("v3" where its volume has a
// UUID, else "v2").
inline QString checksumSidecarText(const QString& file, const QString& digest)
{
    const std::optional<FileIdentity> identity = FileIdentity::of(file, true);
    if (!identity)
        return {};
    const QString size = QString::number(identity->size);
    const QString bits = QString::number(identity->modificationTimeBits());
    const QString number = QString::number(identity->file);
    if (const std::optional<QString> volume = FileIdentity::volumeUUID(identity->device))
        return QStringList{QStringLiteral("v3"), digest, size, bits, *volume, number, QString()}.join(u'\t');
    return QStringList{QStringLiteral("v2"), digest, size, bits, QString::number(identity->device), number}.join(u'\t');
}

inline void writeChecksumSidecar(const QString& file, const QString& digest)
{
    writeBytes(file + QStringLiteral(".sha256"), checksumSidecarText(file, digest).toUtf8());
}

// The five identity fields of a readiness marker (four in the earlier layout).
inline QStringList evidenceIdentityFields(const QString& file, bool withVolumeField = true)
{
    const std::optional<FileIdentity> identity = FileIdentity::of(file, false);
    if (!identity)
        return {};
    QStringList fields{QString::number(identity->size), QString::number(identity->modificationTimeBits()),
                       QString::number(identity->device), QString::number(identity->file)};
    if (withVolumeField)
        fields << FileIdentity::volumeUUID(identity->device).value_or(QString());
    return fields;
}

inline QString variantEvidenceText(const QString& vcf, const QString& tbi, const QString& digest,
                                   bool withVolumeField = true)
{
    QStringList fields{QStringLiteral("veltor-readiness"), QStringLiteral("1"), QStringLiteral("variant")};
    fields << evidenceIdentityFields(vcf, withVolumeField) << evidenceIdentityFields(tbi, withVolumeField) << digest
           << QString();
    return fields.join(u'\t');
}

// A variant database with its index, a fitting digest sidecar and evidence
// that the pair was validated.
inline void writeValidatedVariantDatabase(const QString& vcf)
{
    const QByteArray content("\x1f\x8b variant database");
    writeBytes(vcf, content);
    writeBytes(vcf + QStringLiteral(".tbi"), QByteArray("TBI\1 index"));
    writeChecksumSidecar(vcf, sha256Hex(content));
    writeBytes(vcf + QStringLiteral(".readiness-v1"),
               variantEvidenceText(vcf, vcf + QStringLiteral(".tbi"), sha256Hex(content)).toUtf8());
}

// A header metadata sidecar that fits `vcf` now.
inline QJsonObject headerSidecar(const QString& vcf, const QJsonObject& metadata, qint64 schemaVersion = 1)
{
    const std::optional<FileIdentity> identity = FileIdentity::of(vcf, true);
    if (!identity)
        return {};
    const QJsonObject source{{QStringLiteral("size"), identity->size},
                             {QStringLiteral("modificationTimeBits"), qint64(identity->modificationTimeBits())},
                             {QStringLiteral("volume"), qint64(identity->device)},
                             {QStringLiteral("file"), qint64(identity->file)}};
    return {{QStringLiteral("schemaVersion"), schemaVersion},
            {QStringLiteral("sourceIdentity"), source},
            {QStringLiteral("metadata"), metadata}};
}

inline void writeHeaderSidecar(const QString& vcf, const QJsonObject& sidecar)
{
    writeBytes(vcf + QStringLiteral(".dbmeta.json"), QJsonDocument(sidecar).toJson(QJsonDocument::Compact));
}

} // namespace veltor::test
