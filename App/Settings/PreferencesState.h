#pragma once

#include "App/Settings/InputRestorationPolicy.h"

#include <QObject>
#include <QString>

namespace veltor {

class DefaultsStore;

// The application's preferences as an observable model (GUI thread). Each
// preference is read from the defaults store when the model is made; setting one
// stores it, writes it under its own defaults key and notifies observers only
// when the value changed.
class PreferencesState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pipelineAligner READ pipelineAligner WRITE setPipelineAligner NOTIFY pipelineAlignerChanged)
    Q_PROPERTY(bool bwaMarkSecondary READ bwaMarkSecondary WRITE setBwaMarkSecondary NOTIFY bwaMarkSecondaryChanged)
    Q_PROPERTY(QString pipelineMarkdup READ pipelineMarkdup WRITE setPipelineMarkdup NOTIFY pipelineMarkdupChanged)
    Q_PROPERTY(bool fastqTrimEnabled READ fastqTrimEnabled WRITE setFastqTrimEnabled NOTIFY fastqTrimEnabledChanged)
    Q_PROPERTY(QString haplogrepVersion READ haplogrepVersion WRITE setHaplogrepVersion NOTIFY haplogrepVersionChanged)
    Q_PROPERTY(QString haplogrep3Tree READ haplogrep3Tree WRITE setHaplogrep3Tree NOTIFY haplogrep3TreeChanged)

public:
    // `defaults` must outlive the model.
    explicit PreferencesState(DefaultsStore& defaults, QObject* parent = nullptr);

    // The FASTQ aligner ("bwa", "minimap2"); key "pipelineAligner", default "bwa".
    QString pipelineAligner() const { return m_pipelineAligner; }
    void setPipelineAligner(const QString& value);
    // Whether split reads are marked secondary; key "bwaMarkSecondary", default off.
    bool bwaMarkSecondary() const { return m_bwaMarkSecondary; }
    void setBwaMarkSecondary(bool value);
    // The duplicate marker ("samtools", "picard"); key "pipelineMarkdup".
    QString pipelineMarkdup() const { return m_pipelineMarkdup; }
    void setPipelineMarkdup(const QString& value);
    // Whether reads are trimmed before alignment; key "fastqTrimEnabled", default on.
    bool fastqTrimEnabled() const { return m_fastqTrimEnabled; }
    void setFastqTrimEnabled(bool value);
    // The haplogroup classifier version; key "haplogrepVersion", default "v3".
    QString haplogrepVersion() const { return m_haplogrepVersion; }
    void setHaplogrepVersion(const QString& value);
    // The haplogroup phylogeny; key "haplogrep3Tree", default "phylotree-rcrs@17.2".
    QString haplogrep3Tree() const { return m_haplogrep3Tree; }
    void setHaplogrep3Tree(const QString& value);

    // Whether the last inputs are reopened at launch; key "inputRestorationPolicy".
    // Switching to forget also erases the stored input bookmarks.
    InputRestorationPolicy inputRestorationPolicy() const { return m_inputRestorationPolicy; }
    void setInputRestorationPolicy(InputRestorationPolicy value);

signals:
    void pipelineAlignerChanged();
    void bwaMarkSecondaryChanged();
    void pipelineMarkdupChanged();
    void fastqTrimEnabledChanged();
    void haplogrepVersionChanged();
    void haplogrep3TreeChanged();
    void inputRestorationPolicyChanged();

private:
    DefaultsStore& m_defaults; // not owned
    QString m_pipelineAligner;
    bool m_bwaMarkSecondary = false;
    QString m_pipelineMarkdup;
    bool m_fastqTrimEnabled = true;
    QString m_haplogrepVersion;
    QString m_haplogrep3Tree;
    InputRestorationPolicy m_inputRestorationPolicy = InputRestorationPolicy::forget;
};

} // namespace veltor
