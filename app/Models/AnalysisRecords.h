#pragma once

// The records of the single analyses an agent is asked for (capabilities,
// demand, potential, implementation audit, marketing, setup check) and the
// scored dimension they share. Each is stored in one field of the report.
// JSON keys are exact and case-sensitive; every field is required unless it
// is a std::optional. No record checks a range or a content.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "Models/Json.h"

namespace tolvar {

// One scored dimension, 0 to 100, higher is better on every dimension.
struct DimensionScore {
    QString key;   // normally one of the key lists; any other key is kept as is
    QString label; // German, as the agent wrote it
    qint64 value = 0;
    QString gap;   // the largest gap to the next level, one line

    // The maturity dimensions of the report, in display order; also the tie
    // order of weakest().
    static const QStringList standardKeys;

    // The short German axis label of this dimension: the fixed label of a
    // known key, else the record's own label.
    QString shortLabel() const;

    bool operator==(const DimensionScore &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("k", &DimensionScore::key), json::field("l", &DimensionScore::label),
                          json::field("v", &DimensionScore::value), json::field("g", &DimensionScore::gap)};
    }
};

// One reusable technique found in a project (release setup, logging, ...).
struct Capability {
    QString name;
    QString detail;
    QStringList tags;

    bool operator==(const Capability &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("name", &Capability::name), json::field("detail", &Capability::detail),
                          json::field("tags", &Capability::tags)};
    }
};

// One role's take on the demand in one sentence.
struct DemandVoice {
    QString role;
    QString take;

    bool operator==(const DemandVoice &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("role", &DemandVoice::role), json::field("take", &DemandVoice::take)};
    }
};

struct DemandVerdict {
    qint64 demandScore = 0;
    QString audience;
    QString riskiestAssumption;
    QString cheapestProofStep;
    QString verdict; // asked for as "pursue", "park" or "kill"; any text is kept
    std::optional<QList<DemandVoice>> voices;

    bool operator==(const DemandVerdict &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("demand_score", &DemandVerdict::demandScore),
                          json::field("audience", &DemandVerdict::audience),
                          json::field("riskiest_assumption", &DemandVerdict::riskiestAssumption),
                          json::field("cheapest_proof_step", &DemandVerdict::cheapestProofStep),
                          json::field("verdict", &DemandVerdict::verdict),
                          json::field("voices", &DemandVerdict::voices)};
    }
};

// The potential of a project in four groups of six dimensions.
struct PotentialAssessment {
    QList<DimensionScore> idee;
    QList<DimensionScore> problem;
    QList<DimensionScore> business;
    std::optional<QList<DimensionScore>> architektur;

    static const QStringList ideeKeys;
    static const QStringList problemKeys;
    static const QStringList businessKeys;
    static const QStringList architekturKeys;

    bool operator==(const PotentialAssessment &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("idee", &PotentialAssessment::idee),
                          json::field("problem", &PotentialAssessment::problem),
                          json::field("business", &PotentialAssessment::business),
                          json::field("architektur", &PotentialAssessment::architektur)};
    }
};

// A code review of the project's implementation.
struct ImplementationAudit {
    QList<DimensionScore> dimensions;
    std::optional<QStringList> befunde; // one line each, each naming a file

    static const QStringList keys;

    bool operator==(const ImplementationAudit &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("dimensions", &ImplementationAudit::dimensions),
                          json::field("befunde", &ImplementationAudit::befunde)};
    }
};

// A launch and marketing plan.
struct MarketingStrategy {
    struct Channel {
        QString name;
        QString warum;
        QString ersterSchritt;

        bool operator==(const Channel &) const = default;

        static auto jsonFields()
        {
            return std::tuple{json::field("name", &Channel::name), json::field("warum", &Channel::warum),
                              json::field("erster_schritt", &Channel::ersterSchritt)};
        }
    };

    QString positionierung;
    QList<Channel> kanaele; // most important first
    QStringList launchPlan;
    QString tagline;
    QString launchCopy;
    // Not asked of the agent: the store puts the market signals it gathered
    // for the prompt here after decoding the answer.
    std::optional<QString> marktsignale;

    bool operator==(const MarketingStrategy &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("positionierung", &MarketingStrategy::positionierung),
                          json::field("kanaele", &MarketingStrategy::kanaele),
                          json::field("launch_plan", &MarketingStrategy::launchPlan),
                          json::field("tagline", &MarketingStrategy::tagline),
                          json::field("launch_copy", &MarketingStrategy::launchCopy),
                          json::field("marktsignale", &MarketingStrategy::marktsignale)};
    }
};

// Whether the project currently builds and starts.
struct SetupCheck {
    QString status; // asked for as "green", "yellow" or "red"; any text is kept
    QString summary;
    std::optional<QString> firstBlocker;
    std::optional<QString> fixSuggestion;

    bool operator==(const SetupCheck &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("status", &SetupCheck::status), json::field("summary", &SetupCheck::summary),
                          json::field("first_blocker", &SetupCheck::firstBlocker),
                          json::field("fix_suggestion", &SetupCheck::fixSuggestion)};
    }
};

} // namespace tolvar
