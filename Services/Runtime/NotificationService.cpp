#include "Services/Runtime/NotificationService.h"

#include "Platform/ApplicationActivity.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Logging.h"

#include <QTextBoundaryFinder>
#include <QUuid>

#include <cmath>
#include <limits>
#include <mutex>

VELTOR_LOGGING_CATEGORY(lcNotifications, "NotificationService")

namespace veltor {
namespace {

using Event = VeltorNotificationEvent;
using Category = VeltorNotificationEvent::PreferenceCategory;

constexpr qsizetype maximumSampleCharacters = 80;

std::mutex& centerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<NotificationCenter>& installedCenter()
{
    static std::shared_ptr<NotificationCenter> center;
    return center;
}

std::shared_ptr<NotificationCenter> currentCenter()
{
    const std::lock_guard lock(centerMutex());
    std::shared_ptr<NotificationCenter>& center = installedCenter();
    if (!center)
        center = FreedesktopNotificationCenter::onSessionBus(&NotificationService::foregroundPresentationOptions);
    return center;
}

// The text of a key, or the given default where the tables have none.
QString localized(const QString& key, const QString& fallback)
{
    if (!Localization::contains(Localization::interfaceLanguage(), key))
        return fallback;
    return l10n(key);
}

// Whole seconds, truncated toward zero; a negative, infinite or undefined
// duration counts as 0 rather than producing nonsense or overflowing.
QString durationString(double duration)
{
    qint64 seconds = 0;
    if (duration >= double(std::numeric_limits<qint64>::max()))
        seconds = std::numeric_limits<qint64>::max();
    else if (duration > 0)
        seconds = qint64(std::trunc(duration));
    if (seconds > 59)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 s").arg(seconds);
}

// The sample name without control and format characters (Cc, Cf), trimmed and
// cut to 80 user-perceived characters; none when nothing remains.
std::optional<QString> sanitizedSampleIdentifier(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    QList<uint> scalars = name->toUcs4();
    scalars.removeIf([](uint scalar) {
        const QChar::Category category = QChar::category(char32_t(scalar));
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
    QString cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cleaned);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == maximumSampleCharacters)
            return cleaned.left(graphemes.position());
    }
    return cleaned;
}

QString title(const Event& event)
{
    struct Visitor {
        QString operator()(const Event::PipelineComplete&) const { return l10n("nav.pipelineComplete"); }
        QString operator()(const Event::PipelineFailed&) const
        {
            return localized(QStringLiteral("notification.pipeline.failed.title"), QStringLiteral("Pipeline failed"));
        }
        QString operator()(const Event::PipelineCancelled&) const
        {
            return localized(QStringLiteral("notification.pipeline.cancelled.title"),
                             QStringLiteral("Pipeline cancelled"));
        }
        QString operator()(const Event::ReportReady&) const { return l10n("reports.completion.title"); }
        QString operator()(const Event::ReportIncomplete&) const { return l10n("reports.completion.incompleteTitle"); }
    };
    return std::visit(Visitor{}, event.value());
}

QString body(const Event& event, const VeltorNotificationPolicy& policy)
{
    QString text;
    if (const auto* complete = std::get_if<Event::PipelineComplete>(&event.value()))
        text = l10n("settings.duration") + QStringLiteral(": ") + durationString(complete->durationSeconds);
    else
        text =
            localized(QStringLiteral("notification.openVeltorForDetails"), QStringLiteral("Open Veltor for details."));

    if (!policy.includesSampleIdentifier)
        return text;
    const std::optional<QString> sample = sanitizedSampleIdentifier(event.sampleIdentifier());
    if (!sample)
        return text;
    return l10n("inputInspector.sample.title") + QStringLiteral(": ") + *sample + QStringLiteral(" \u00B7 ") + text;
}

bool switchAllows(const Event& event, const VeltorNotificationDeliveryConfiguration& configuration)
{
    switch (event.preferenceCategory()) {
    case Category::success: return configuration.successEnabled;
    case Category::failure: return configuration.failureEnabled;
    case Category::intervention: return configuration.interventionEnabled;
    }
    return false;
}

} // namespace

bool NotificationService::sendIfEnabled(const VeltorNotificationEvent& event,
                                        const VeltorNotificationDeliveryConfiguration& configuration)
{
    if (!configuration.notificationsEnabled || !switchAllows(event, configuration))
        return false;
    return send(event, configuration.policy, configuration.soundEnabled);
}

bool NotificationService::send(const VeltorNotificationEvent& event, const VeltorNotificationPolicy& policy,
                               bool soundEnabled)
{
    if (policy.onlyWhenApplicationInactive && ApplicationActivity::isActive())
        return false;

    NotificationCenter::Request request{
        QStringLiteral("veltor.") + event.kind() + u'.' + json::uuidText(QUuid::createUuid()),
        makeContent(event, policy, soundEnabled),
    };
    currentCenter()->add(request, [](const std::optional<QString>& error) {
        if (error)
            qCWarning(lcNotifications).noquote() << "add failed:" << *error;
    });
    return true;
}

bool NotificationService::sendPipelineComplete(double durationSeconds, const std::optional<QString>& sampleName,
                                               const VeltorNotificationPolicy& policy, bool soundEnabled)
{
    return send(Event::PipelineComplete{durationSeconds, sampleName}, policy, soundEnabled);
}

bool NotificationService::sendPipelineFailed(const std::optional<QString>& sampleName,
                                             const VeltorNotificationPolicy& policy, bool soundEnabled)
{
    return send(Event::PipelineFailed{sampleName}, policy, soundEnabled);
}

bool NotificationService::sendPipelineCancelled(const QString& sampleName, const VeltorNotificationPolicy& policy,
                                                bool soundEnabled)
{
    return send(Event::PipelineCancelled{sampleName}, policy, soundEnabled);
}

bool NotificationService::sendReportReady(const QString& sampleName, const VeltorNotificationPolicy& policy,
                                          bool soundEnabled)
{
    return send(Event::ReportReady{sampleName}, policy, soundEnabled);
}

NotificationContent NotificationService::makeContent(const VeltorNotificationEvent& event,
                                                     const VeltorNotificationPolicy& policy, bool soundEnabled)
{
    NotificationContent content;
    content.title = title(event);
    content.body = body(event, policy);
    content.sound = soundEnabled;
    content.userInfo.insert(presentWhenForegroundKey, !policy.onlyWhenApplicationInactive);
    content.userInfo.insert(soundEnabledKey, soundEnabled);
    return content;
}

NotificationPresentationOptions NotificationService::foregroundPresentationOptions(const NotificationContent& content)
{
    auto boolean = [&](const QString& key) -> std::optional<bool> {
        const auto it = content.userInfo.constFind(key);
        if (it == content.userInfo.constEnd() || it->typeId() != QMetaType::Bool)
            return std::nullopt;
        return it->toBool();
    };
    if (boolean(presentWhenForegroundKey) == false)
        return {};
    if (const std::optional<bool> sound = boolean(soundEnabledKey))
        return {true, *sound};
    return {true, content.sound};
}

std::shared_ptr<NotificationCenter>
NotificationService::setNotificationCenter(std::shared_ptr<NotificationCenter> center)
{
    const std::lock_guard lock(centerMutex());
    std::shared_ptr<NotificationCenter> previous = std::move(installedCenter());
    installedCenter() = std::move(center);
    return previous;
}

} // namespace veltor
