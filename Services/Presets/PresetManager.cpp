#include "Services/Presets/PresetManager.h"

#include "Platform/PosixError.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Logging.h"
#include "Services/Presets/BuiltInPresets.h"
#include "Services/Presets/PresetError.h"
#include "Services/Presets/PresetFiles_p.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/PathNames_p.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <exception>

VELTOR_LOGGING_CATEGORY(lcPresetManager, "PresetManager")

namespace veltor {
namespace {

const QString seededBuiltInKey = QStringLiteral("seededBuiltInPresetIDs");
const QString migratedKey = QStringLiteral("presetsMigratedToHomeDir");

// Preset files are a few kilobytes; anything this large is not one, and reading
// it whole would only cost memory.
constexpr qint64 maximumPresetFileBytes = 8 * 1024 * 1024;

bool isJsonFile(const QString& name)
{
    return detail::pathExtension(name) == QStringLiteral("json");
}

QJsonDocument parseDocument(const QByteArray& data)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw PresetManager::DataError(PresetManager::DataError::Case::invalidJSON, error.errorString());
    return document;
}

WorkflowPreset decodePreset(const QByteArray& data)
{
    const QJsonDocument document = parseDocument(data);
    if (!document.isObject())
        throw PresetManager::DataError(PresetManager::DataError::Case::notAnObject);
    return WorkflowPreset::fromJson(document.object());
}

// What every save, load, import and export does to a preset before it goes on.
WorkflowPreset normalised(const WorkflowPreset& preset)
{
    return preset.ensuringUniquePipelineStepIDs().applyingPipelineDerivedRequirements();
}

} // namespace

QString PresetManager::DataError::errorDescription() const
{
    switch (m_case) {
    case Case::invalidJSON: return l10n("presets.error.invalidJSON", m_detail);
    case Case::notAnObject: return l10n("presets.error.notAnObject");
    case Case::notAnArray: return l10n("presets.error.notAnArray");
    }
    return {};
}

PresetManager::PresetManager(VeltorRuntimeContext context, DefaultsStore& defaults)
    : m_context(std::move(context))
    , m_defaults(defaults)
    , m_presetsDirectory(VeltorRuntime::homeDirectory(m_context) + QStringLiteral("/Veltor/presets"))
{}

PresetManager& PresetManager::shared()
{
    static PresetManager store(VeltorRuntimeContext::current(), VeltorRuntime::defaults());
    return store;
}

QString PresetManager::fileFor(const QUuid& id) const
{
    return m_presetsDirectory + u'/' + json::uuidText(id) + QStringLiteral(".json");
}

QByteArray PresetManager::fileData(const WorkflowPreset& preset)
{
    // QJsonObject keeps its keys sorted, so the text lists them in key order.
    return QJsonDocument(preset.toJson()).toJson(QJsonDocument::Indented);
}

// ---- Load -------------------------------------------------------------------------

QList<WorkflowPreset> PresetManager::loadAll()
{
    std::lock_guard lock(m_lock);
    m_skippedPresetNames.clear();
    m_presetsWithUnsupportedSteps.clear();
    migrateLocked();
    seedLocked();

    if (!detail::pathExists(m_presetsDirectory))
        return {};
    QStringList names;
    try {
        names = detail::listDirectory(m_presetsDirectory);
    } catch (const std::exception& error) {
        m_skippedPresetNames.append(QStringLiteral("presetsDirectory (readdir: ") + describeError(error) + u')');
        return {};
    }

    QHash<QUuid, WorkflowPreset> builtIns;
    for (const WorkflowPreset& preset : BuiltInPresets::allBuiltIn())
        builtIns.insert(preset.id, preset);

    QList<WorkflowPreset> presets;
    for (const QString& name : std::as_const(names)) {
        if (!isJsonFile(name))
            continue;
        const QString path = m_presetsDirectory + u'/' + name;
        // A link out of the folder is never opened: it could name any file.
        const std::optional<QString> readable = detail::entryInsideFolder(m_presetsDirectory, name);
        if (!readable) {
            m_skippedPresetNames.append(name + QStringLiteral(" (Verknüpfung aus dem Preset-Ordner übersprungen)"));
            continue;
        }
        QByteArray bytes;
        WorkflowPreset record;
        try {
            bytes = detail::readWholeFile(*readable, maximumPresetFileBytes, FileQueries::LinkPolicy::refuse);
            record = decodePreset(bytes);
        } catch (const std::exception& error) {
            m_skippedPresetNames.append(name + QStringLiteral(": ") + describeError(error));
            continue;
        }

        // A built-in's file only marks it as seeded: what shows is the
        // definition of this version, and the file stays as it is.
        if (record.isBuiltIn) {
            const auto builtIn = builtIns.constFind(record.id);
            if (builtIn != builtIns.cend())
                presets.append(builtIn->applyingPipelineDerivedRequirements());
            else
                m_skippedPresetNames.append(name + QStringLiteral(" (obsoletes Built-in übersprungen)"));
            continue;
        }

        const WorkflowPreset preset = normalised(record);
        presets.append(preset);
        if (const std::optional<QString> note = unsupportedStepsNote(preset)) {
            // Left as written, so that nothing of the unknown steps can be lost.
            m_presetsWithUnsupportedSteps.append(*note);
            qCWarning(lcPresetManager).noquote()
                << QStringLiteral("Preset mit unbekannten Schritten geladen: ") + *note;
            continue;
        }
        const QByteArray current = fileData(preset);
        if (current == bytes)
            continue;
        try {
            VeltorRuntime::writeAtomically(current, path, m_context);
        } catch (const std::exception& error) {
            m_skippedPresetNames.append(name + QStringLiteral(" (Migration: ") + describeError(error) + u')');
        }
    }

    std::stable_sort(presets.begin(), presets.end(),
                     [](const WorkflowPreset& a, const WorkflowPreset& b) { return a.createdAt < b.createdAt; });
    return presets;
}

void PresetManager::migrateFromOldDirectoryIfNeeded()
{
    std::lock_guard lock(m_lock);
    migrateLocked();
}

void PresetManager::migrateLocked()
{
    if (m_defaults.boolean(migratedKey))
        return;
    const QStringList supportFolders = VeltorRuntime::urls(QStandardPaths::GenericDataLocation, m_context);
    if (supportFolders.isEmpty())
        return;
    const QString oldFolder = supportFolders.first() + QStringLiteral("/Veltor/presets");
    // Without the old folder the flag stays unset and the check repeats next time.
    if (!detail::pathExists(oldFolder))
        return;
    QStringList names;
    try {
        names = detail::listDirectory(oldFolder);
    } catch (const std::exception&) {
        return;
    }
    names.removeIf([](const QString& name) { return !isJsonFile(name); });

    if (!detail::pathExists(m_presetsDirectory)) {
        try {
            VeltorRuntime::requireContained(m_presetsDirectory, m_context);
            makeDirectories(m_presetsDirectory);
        } catch (const std::exception& error) {
            qCWarning(lcPresetManager).noquote()
                << QStringLiteral("Presets-Verzeichnis konnte nicht erstellt werden (Migration): ")
                    + describeError(error);
            return;
        }
    }

    for (const QString& name : std::as_const(names)) {
        const std::optional<QString> readable = detail::entryInsideFolder(oldFolder, name);
        if (!readable)
            continue; // a link out of the old folder is not taken over
        QByteArray bytes;
        try {
            bytes = detail::readWholeFile(*readable, maximumPresetFileBytes, FileQueries::LinkPolicy::refuse);
            if (decodePreset(bytes).isBuiltIn)
                continue;
        } catch (const std::exception&) {
            continue; // not a preset this version can take over
        }
        const QString target = m_presetsDirectory + u'/' + name;
        if (detail::pathExists(target))
            continue;
        try {
            // Copied byte for byte; the next load brings it into the current form.
            VeltorRuntime::writeAtomically(bytes, target, m_context);
        } catch (const std::exception& error) {
            m_skippedPresetNames.append(name + QStringLiteral(" (migration: ") + describeError(error) + u')');
        }
    }
    // Only a complete migration is final; otherwise the next load tries again.
    if (m_skippedPresetNames.isEmpty())
        m_defaults.setValue(migratedKey, true);
}

void PresetManager::seedBuiltInsIfNeeded()
{
    std::lock_guard lock(m_lock);
    seedLocked();
}

void PresetManager::seedLocked()
{
    const QStringList stored = m_defaults.value(seededBuiltInKey).toStringList();
    QSet<QString> seeded(stored.cbegin(), stored.cend());

    if (!detail::pathExists(m_presetsDirectory)) {
        try {
            VeltorRuntime::requireContained(m_presetsDirectory, m_context);
            makeDirectories(m_presetsDirectory);
        } catch (const std::exception& error) {
            m_skippedPresetNames.append(QStringLiteral("presetsDirectory (mkdir: ") + describeError(error) + u')');
            return;
        }
    }

    bool changed = false;
    for (const WorkflowPreset& preset : BuiltInPresets::allBuiltIn()) {
        const QString idText = json::uuidText(preset.id);
        const QString target = fileFor(preset.id);
        // An existing file is never overwritten, whatever it holds: loading
        // shows the current definition anyway.
        if (detail::pathExists(target)) {
            seeded.insert(idText);
            changed = true;
            continue;
        }
        try {
            VeltorRuntime::writeAtomically(fileData(preset), target, m_context);
            seeded.insert(idText);
            changed = true;
        } catch (const std::exception& error) {
            m_skippedPresetNames.append(idText + QStringLiteral(" (seeding: ") + describeError(error) + u')');
        }
    }
    if (changed) {
        QStringList list(seeded.cbegin(), seeded.cend());
        list.sort();
        m_defaults.setValue(seededBuiltInKey, list);
    }
}

// ---- Save, delete ------------------------------------------------------------------

void PresetManager::save(const WorkflowPreset& preset)
{
    if (preset.isBuiltIn)
        throw PresetError(PresetError::Case::cannotModifyBuiltIn);
    std::lock_guard lock(m_lock);
    if (!detail::pathExists(m_presetsDirectory)) {
        VeltorRuntime::requireContained(m_presetsDirectory, m_context);
        makeDirectories(m_presetsDirectory);
    }
    VeltorRuntime::writeAtomically(fileData(normalised(preset)), fileFor(preset.id), m_context);
}

void PresetManager::deletePreset(const WorkflowPreset& preset, bool force)
{
    if (preset.isBuiltIn && !force)
        throw PresetError(PresetError::Case::cannotDeleteBuiltIn);
    std::lock_guard lock(m_lock);
    const QString path = fileFor(preset.id);
    VeltorRuntime::requireContained(path, m_context);
    detail::removeFile(path);
}

// ---- Import, export ----------------------------------------------------------------

QList<WorkflowPreset> PresetManager::importPresets(const QByteArray& data)
{
    std::lock_guard lock(m_lock);
    m_lastImportSkippedEntries.clear();
    const QJsonDocument document = parseDocument(data);
    if (!document.isArray())
        throw DataError(DataError::Case::notAnArray);

    QList<WorkflowPreset> presets;
    std::exception_ptr firstError;
    const QJsonArray elements = document.array();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        try {
            const QJsonValue element = elements.at(i);
            if (!element.isObject())
                throw DataError(DataError::Case::notAnObject);
            presets.append(normalised(WorkflowPreset::fromJson(element.toObject())));
        } catch (const std::exception& error) {
            m_lastImportSkippedEntries.append(u'#' + QString::number(i + 1) + QStringLiteral(": ")
                                              + describeError(error));
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    // Broken elements only matter when nothing else could be taken.
    if (presets.isEmpty() && firstError)
        std::rethrow_exception(firstError);
    return presets;
}

QByteArray PresetManager::exportPresets(const QList<WorkflowPreset>& presets)
{
    std::lock_guard lock(m_lock);
    QJsonArray array;
    for (const WorkflowPreset& preset : presets)
        array.append(normalised(preset).toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// ---- Lists ---------------------------------------------------------------------------

QStringList PresetManager::skippedPresetNames() const
{
    std::lock_guard lock(m_lock);
    return m_skippedPresetNames;
}

QStringList PresetManager::presetsWithUnsupportedSteps() const
{
    std::lock_guard lock(m_lock);
    return m_presetsWithUnsupportedSteps;
}

QStringList PresetManager::lastImportSkippedEntries() const
{
    std::lock_guard lock(m_lock);
    return m_lastImportSkippedEntries;
}

// ---- Pure helpers ----------------------------------------------------------------------

QList<WorkflowPreset> PresetManager::preparedImportedPresets(const QList<WorkflowPreset>& imported,
                                                             const QList<WorkflowPreset>& existing)
{
    QSet<QUuid> identifiers;
    QSet<QString> names;
    for (const WorkflowPreset& preset : existing) {
        identifiers.insert(preset.id);
        names.insert(preset.name.trimmed().toLower());
    }
    QList<WorkflowPreset> result;
    for (const WorkflowPreset& preset : imported) {
        WorkflowPreset prepared = preset;
        prepared.name = preset.name.trimmed();
        const QString folded = prepared.name.toLower();
        // A clashing name is left out rather than renamed: two presets the user
        // cannot tell apart would be worse than one import fewer.
        if (prepared.name.isEmpty() || names.contains(folded))
            continue;
        names.insert(folded);
        while (identifiers.contains(prepared.id))
            prepared.id = QUuid::createUuid();
        identifiers.insert(prepared.id);
        prepared.isBuiltIn = false;
        result.append(normalised(prepared));
    }
    return result;
}

std::optional<QString> PresetManager::unsupportedStepsNote(const WorkflowPreset& preset)
{
    if (!preset.unsupportedPipelineSteps || preset.unsupportedPipelineSteps->isEmpty())
        return std::nullopt;
    QStringList rawTypes;
    for (const UnsupportedWorkflowPipelineStep& step : *preset.unsupportedPipelineSteps)
        rawTypes.append(step.rawType);
    return preset.name + QStringLiteral(": ") + rawTypes.join(QStringLiteral(", "));
}

std::optional<QString> PresetManager::unsupportedStepsWarningMessage(const QStringList& notes)
{
    if (notes.isEmpty())
        return std::nullopt;
    return l10n("presets.unsupportedSteps.warning", notes.join(QStringLiteral("; ")));
}

std::optional<QString> PresetManager::importSkippedWarningMessage(const QStringList& entries)
{
    if (entries.isEmpty())
        return std::nullopt;
    return l10n("presets.import.skippedEntries", entries.join(QStringLiteral("; ")));
}

} // namespace veltor
