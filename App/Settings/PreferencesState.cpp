#include "App/Settings/PreferencesState.h"

#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/InputRestorationStore.h"

namespace veltor {
namespace {

QString text(const DefaultsStore& defaults, const char* key, const char* fallback)
{
    const QString name = QLatin1StringView(key);
    return defaults.contains(name) ? defaults.value(name).toString() : QString::fromUtf8(fallback);
}

bool flag(const DefaultsStore& defaults, const char* key, bool fallback)
{
    const QString name = QLatin1StringView(key);
    return defaults.contains(name) ? defaults.boolean(name) : fallback;
}

// Stores, writes and notifies on change: the pattern of every preference.
template <class T, class Signal>
void update(PreferencesState* model, DefaultsStore& defaults, T& member, const T& value, const char* key,
            Signal changed)
{
    const bool differs = member != value;
    member = value;
    defaults.setValue(QLatin1StringView(key), value);
    if (differs)
        emit(model->*changed)();
}

} // namespace

PreferencesState::PreferencesState(DefaultsStore& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_pipelineAligner(text(defaults, "pipelineAligner", "bwa")),
      m_bwaMarkSecondary(flag(defaults, "bwaMarkSecondary", false)),
      m_pipelineMarkdup(text(defaults, "pipelineMarkdup", "samtools")),
      m_fastqTrimEnabled(flag(defaults, "fastqTrimEnabled", true)),
      m_haplogrepVersion(text(defaults, "haplogrepVersion", "v3")),
      m_haplogrep3Tree(text(defaults, "haplogrep3Tree", "phylotree-rcrs@17.2")),
      m_inputRestorationPolicy(InputRestorationStore::configuredPolicy(defaults))
{
}

void PreferencesState::setPipelineAligner(const QString& value)
{
    update(this, m_defaults, m_pipelineAligner, value, "pipelineAligner", &PreferencesState::pipelineAlignerChanged);
}

void PreferencesState::setBwaMarkSecondary(bool value)
{
    update(this, m_defaults, m_bwaMarkSecondary, value, "bwaMarkSecondary", &PreferencesState::bwaMarkSecondaryChanged);
}

void PreferencesState::setPipelineMarkdup(const QString& value)
{
    update(this, m_defaults, m_pipelineMarkdup, value, "pipelineMarkdup", &PreferencesState::pipelineMarkdupChanged);
}

void PreferencesState::setFastqTrimEnabled(bool value)
{
    update(this, m_defaults, m_fastqTrimEnabled, value, "fastqTrimEnabled", &PreferencesState::fastqTrimEnabledChanged);
}

void PreferencesState::setHaplogrepVersion(const QString& value)
{
    update(this, m_defaults, m_haplogrepVersion, value, "haplogrepVersion", &PreferencesState::haplogrepVersionChanged);
}

void PreferencesState::setHaplogrep3Tree(const QString& value)
{
    update(this, m_defaults, m_haplogrep3Tree, value, "haplogrep3Tree", &PreferencesState::haplogrep3TreeChanged);
}

void PreferencesState::setInputRestorationPolicy(InputRestorationPolicy value)
{
    const bool differs = m_inputRestorationPolicy != value;
    m_inputRestorationPolicy = value;
    m_defaults.setValue(QLatin1StringView(InputRestorationStore::policyKey), toRaw(value));
    if (value == InputRestorationPolicy::forget)
        InputRestorationStore::clear(m_defaults);
    if (differs)
        emit inputRestorationPolicyChanged();
}

} // namespace veltor

#include "moc_PreferencesState.cpp"
