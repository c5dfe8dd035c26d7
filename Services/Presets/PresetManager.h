#pragma once

#include "Models/WorkflowPreset.h"
#include "Services/Core/Error.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace veltor {

class DefaultsStore;

// The user's workflow presets, one JSON file per preset in the presets folder
// ("Veltor/presets" in the home folder), named by the preset's upper-case
// identifier and ".json", pretty-printed with keys in ascending order.
//
// Loading is tolerant: a broken file is reported by name and skipped, steps of
// unknown kinds are kept aside and written back. The store seeds a file per
// built-in preset (BuiltInPresets) and shows the built-ins' current definitions
// whatever their files hold, moves user presets once from the older folder in
// application support, and imports and exports lists of presets as a JSON array.
//
// The store's own operations run one at a time (one lock), so a load never sees
// a half-written file of this process; they do file I/O and belong on a worker
// thread; the static functions are pure. Building a preset from the
// application's models and applying one to them is PresetModelApplication's.
class PresetManager {
public:
    // Data that is not JSON of the expected shape: not JSON at all, a file that
    // holds no object, an import that is no array. (Fields of a preset that do
    // not decode throw JsonDecodeError.)
    class DataError final : public Error {
    public:
        enum class Case { invalidJSON, notAnObject, notAnArray };
        DataError(Case errorCase, QString detail = {}) : m_case(errorCase), m_detail(std::move(detail)) {}
        Case errorCase() const { return m_case; }
        QString errorDescription() const override;

    private:
        Case m_case;
        QString m_detail; // the parser's message for invalidJSON
    };

    // A store for `context`'s folders and `defaults` (which must outlive it).
    PresetManager(VeltorRuntimeContext context, DefaultsStore& defaults);
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    // The process's store: the runtime's folders and defaults, made on first use.
    static PresetManager& shared();

    // The presets folder (absolute).
    const QString& presetsDirectory() const { return m_presetsDirectory; }

    // ---- Store operations (serialised) -------------------------------------

    // Migrates and seeds, then reads every "*.json" file of the presets folder:
    // the built-ins and the readable user presets, sorted by creation time,
    // oldest first. User presets get unique step identifiers and derived
    // requirements, and a file whose bytes differ from the current form is
    // rewritten (unless it holds unknown steps). Never throws: failures become
    // entries of skippedPresetNames().
    QList<WorkflowPreset> loadAll();
    // Writes one user preset (normalised) over its file. Throws PresetError for
    // a built-in, PosixError or IsolationError when the folder or file cannot be
    // written.
    void save(const WorkflowPreset& preset);
    // Removes the preset's file. Throws PresetError for a built-in unless
    // `force`, PosixError when the file cannot be removed (ENOENT when missing).
    void deletePreset(const WorkflowPreset& preset, bool force = false);
    // Decodes a JSON array of presets element by element and normalises the
    // ones that decode; writes nothing. Elements that fail are recorded in
    // lastImportSkippedEntries(). Throws DataError when `data` is not a JSON
    // array, or the first element's error when no element decodes.
    QList<WorkflowPreset> importPresets(const QByteArray& data);
    // The export file: the normalised presets as one JSON array.
    QByteArray exportPresets(const QList<WorkflowPreset>& presets);

    // Copies user presets once from "Veltor/presets" in application support;
    // sets "presetsMigratedToHomeDir" when nothing failed. Run by loadAll().
    void migrateFromOldDirectoryIfNeeded();
    // Writes a file for every built-in that has none and records the seeded
    // identifiers under "seededBuiltInPresetIDs". Run by loadAll().
    void seedBuiltInsIfNeeded();

    // What the last load, its seeding and migration could not take, each a file
    // name (or identifier) with the reason.
    QStringList skippedPresetNames() const;
    // One note per preset of the last load that holds steps of unknown kinds.
    QStringList presetsWithUnsupportedSteps() const;
    // One entry per element of the last import that did not decode.
    QStringList lastImportSkippedEntries() const;

    // ---- Without store state -------------------------------------------------

    // Makes decoded imports safe to save beside `existing`: names trimmed; a
    // preset whose name is empty or equals (ignoring case) an existing or earlier
    // imported name is left out; a clashing identifier is replaced; the built-in
    // flag is cleared; steps made unique and requirements derived.
    static QList<WorkflowPreset> preparedImportedPresets(const QList<WorkflowPreset>& imported,
                                                         const QList<WorkflowPreset>& existing);
    // "<name>: <raw types>" for a preset that holds steps of unknown kinds.
    static std::optional<QString> unsupportedStepsNote(const WorkflowPreset& preset);
    static std::optional<QString> unsupportedStepsWarningMessage(const QStringList& notes);
    static std::optional<QString> importSkippedWarningMessage(const QStringList& entries);

    // Presets are stored in this form: pretty-printed, keys in ascending order.
    static QByteArray fileData(const WorkflowPreset& preset);

private:
    QString fileFor(const QUuid& id) const;
    void migrateLocked();
    void seedLocked();

    VeltorRuntimeContext m_context;
    DefaultsStore& m_defaults; // not owned
    const QString m_presetsDirectory;
    mutable std::mutex m_lock;
    QStringList m_skippedPresetNames;          // guarded by m_lock
    QStringList m_presetsWithUnsupportedSteps; // guarded by m_lock
    QStringList m_lastImportSkippedEntries;    // guarded by m_lock
};

} // namespace veltor
