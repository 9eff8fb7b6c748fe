/*
 * Holds a filter as a list of comparisons joined by AND, built from one key, operator and value or
 * parsed from a pattern string. Assets and collections then use that list differently: for assets
 * it becomes SQL text plus bound values, while collection records are tested, sorted and cut in
 * memory. Both paths check isValid() first, so a pattern that failed to parse yields no SQL and no
 * collections. Keys are not checked during parsing; the SQL path refuses an unknown one, whereas
 * the in-memory path reads it as null.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "platform/base/Log.h"
#include "platform/photos/detail/Predicates.h"

namespace photos {

namespace {

// Columns that predicates and sort descriptors may name, for items.
const std::unordered_map<std::string, std::string>& assetKeys() {
    // Built once, on the first call, and shared afterwards. Two spellings may lead to one column,
    // as favorite and isFavorite do. A key missing here makes a condition fail but is merely
    // skipped in a sort order.
    static const std::unordered_map<std::string, std::string> keys = {
        {"mediaType", "a.media_type"},
        {"mediaSubtypes", "a.subtypes"},
        {"playbackStyle", "a.playback"},
        {"sourceType", "a.source_type"},
        {"creationDate", "a.creation_date"},
        {"modificationDate", "a.modification_date"},
        {"addedDate", "a.added_date"},
        {"favorite", "a.favorite"},
        {"isFavorite", "a.favorite"},
        {"hidden", "a.hidden"},
        {"isHidden", "a.hidden"},
        {"burstIdentifier", "a.burst_id"},
        {"representsBurst", "a.represents_burst"},
        {"pixelWidth", "a.width"},
        {"pixelHeight", "a.height"},
        {"duration", "a.duration"},
        {"localIdentifier", "a.local_id"},
    };
    return keys;
}

// The spaces around each operator matter, because the result is glued directly between a column
// name and the placeholder.
const char* sqlOperator(Predicate::Operator op) {
    switch (op) {
        case Predicate::Operator::Equal:
            return " = ";
        case Predicate::Operator::NotEqual:
            return " != ";
        case Predicate::Operator::Less:
            return " < ";
        case Predicate::Operator::LessOrEqual:
            return " <= ";
        case Predicate::Operator::Greater:
            return " > ";
        case Predicate::Operator::GreaterOrEqual:
            return " >= ";
    }
    return " = ";
}

// Absent dates and unknown keys both come back as a null value, which compareValues() then places
// before anything non-null.
base::Value collectionValue(const CollectionRecord& record, const std::string& key) {
    if (key == "localizedTitle" || key == "title") return record.localizedTitle;
    if (key == "localIdentifier") return record.localIdentifier;
    if (key == "startDate") return record.startDate ? base::Value(*record.startDate) : base::Value();
    if (key == "endDate") return record.endDate ? base::Value(*record.endDate) : base::Value();
    if (key == "estimatedAssetCount") return record.estimatedAssetCount;
    if (key == "assetCollectionSubtype") return int(record.subtype);
    if (key == "assetCollectionType") return int(record.type);
    return base::Value();
}

// Three-way result: -1, 0 or 1. Null equals null and precedes everything else: for null against 5
// the first line computes 0 - 1 = -1. Filtering and sorting share this function, so a change to
// the null rule affects both.
int compareValues(const base::Value& left, const base::Value& right) {
    if (left.isNull() || right.isNull()) return int(!left.isNull()) - int(!right.isNull());
    if (left.isString() && right.isString())
        return left.string()->compare(*right.string()) < 0 ? -1 : (*left.string() == *right.string() ? 0 : 1);
    // Dates are reduced to their seconds, so a date can be compared with another date or with a
    // plain number on the same scale.
    auto number = [](const base::Value& value) {
        return value.isDate() ? value.date()->secondsSinceReferenceDate : value.toDouble();
    };
    double a = number(left), b = number(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The record's value is the left operand, so Less means the record lies below the predicate's
// value. A null record value therefore satisfies Less and NotEqual against any non-null value.
bool matches(const Predicate::Comparison& comparison, const base::Value& value) {
    int order = compareValues(value, comparison.value);
    switch (comparison.op) {
        case Predicate::Operator::Equal:
            return order == 0;
        case Predicate::Operator::NotEqual:
            return order != 0;
        case Predicate::Operator::Less:
            return order < 0;
        case Predicate::Operator::LessOrEqual:
            return order <= 0;
        case Predicate::Operator::Greater:
            return order > 0;
        case Predicate::Operator::GreaterOrEqual:
            return order >= 0;
    }
    return false;
}

}  // namespace

Predicate Predicate::compare(std::string key, Operator op, base::Value value) {
    Predicate predicate;
    predicate.comparisons_.push_back({std::move(key), op, std::move(value)});
    return predicate;
}

// Splits the pattern into clauses and parses them from left to right. With "mediaType == %d AND
// favorite = YES" and the argument 1, " AND " is found at 15, the first clause is "mediaType ==
// %d" and the rest starts at 20. The result is mediaType Equal 1 and favorite Equal true.
Predicate Predicate::format(const std::string& pattern, std::vector<base::Value> arguments) {
    Predicate predicate;
    std::size_t argument = 0;
    std::string rest = pattern;
    // Text made up entirely of blanks has no first character to keep; the npos test turns it into
    // an empty string, since substr(npos) would throw.
    auto trim = [](std::string text) {
        auto first = text.find_first_not_of(" \t");
        auto last = text.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    while (!rest.empty()) {
        std::string clause;
        auto conjunction = rest.find(" AND ");
        if (conjunction == std::string::npos) conjunction = rest.find(" && ");
        if (conjunction == std::string::npos) {
            clause = rest;
            rest.clear();
        } else {
            clause = rest.substr(0, conjunction);
            rest = rest.substr(conjunction + 5);
        }
        clause = trim(clause);
        // Order matters: the two-character operators come before the one-character ones they
        // contain. If "<" were tried first on "duration <= 5", the operand would be "= 5" and the
        // clause would be rejected.
        static const std::pair<const char*, Operator> operators[] = {
            {"==", Operator::Equal},       {"!=", Operator::NotEqual},
            {"<=", Operator::LessOrEqual}, {">=", Operator::GreaterOrEqual},
            {"<", Operator::Less},         {">", Operator::Greater},
            {"=", Operator::Equal}};
        bool parsed = false;
        for (auto& [text, op] : operators) {
            auto at = clause.find(text);
            if (at == std::string::npos) continue;
            std::string key = trim(clause.substr(0, at));
            std::string operand = trim(clause.substr(at + std::strlen(text)));
            base::Value value;
            // Placeholders are interchangeable here: the argument is taken as it is, whatever
            // letter follows the percent sign. Running out of arguments leaves the clause
            // unparsed, and surplus arguments are ignored.
            if (operand == "%d" || operand == "%@" || operand == "%ld" || operand == "%lu" ||
                operand == "%f") {
                if (argument >= arguments.size()) break;
                value = arguments[argument++];
            } else if (operand == "YES" || operand == "TRUE") {
                value = true;
            } else if (operand == "NO" || operand == "FALSE") {
                value = false;
            } else if (!operand.empty() &&
                       (std::isdigit(static_cast<unsigned char>(operand[0])) || operand[0] == '-')) {
                value = std::int64_t(std::strtoll(operand.c_str(), nullptr, 10));
            } else {
                break;
            }
            predicate.comparisons_.push_back({key, op, value});
            parsed = true;
            break;
        }
        if (!parsed) {
            // One bad clause invalidates the whole predicate. Comparisons parsed before it remain
            // in the list, so callers have to look at isValid() and not just at the comparisons.
            base::logf("photos: unsupported predicate clause \"%s\"", clause.c_str());
            predicate.valid_ = false;
            return predicate;
        }
    }
    return predicate;
}

// Every fragment starts with " AND ", so the caller's WHERE clause must already contain a
// condition. For favorite Equal true and mediaType Equal 1 the text is " AND a.favorite = ? AND
// a.media_type = ?". No comparisons gives an empty string, which differs from nullopt, the
// refusal.
std::optional<std::string> detail::assetConditionSQL(const Predicate& predicate,
                                                     std::vector<base::Value>& bound) {
    if (!predicate.isValid()) return std::nullopt;
    std::string sql;
    for (auto& comparison : predicate.comparisons()) {
        auto column = assetKeys().find(comparison.key);
        if (column == assetKeys().end()) {
            base::logf("photos: unknown key \"%s\" in a fetch", comparison.key.c_str());
            return std::nullopt;
        }
        sql += " AND " + column->second + sqlOperator(comparison.op) + "?";
        // Pushed in the same order as the placeholders are written. If a later key is unknown, the
        // values added so far stay in bound although nullopt is returned.
        bound.push_back(comparison.value);
    }
    return sql;
}

// Returns the list without the ORDER BY words, for example "a.creation_date DESC, a.favorite ASC".
// It is empty when no descriptor names a known column, and the caller has to allow for that.
std::string detail::assetOrderSQL(const std::vector<SortDescriptor>& descriptors) {
    std::string order;
    for (auto& descriptor : descriptors) {
        auto column = assetKeys().find(descriptor.key);
        if (column == assetKeys().end()) {
            base::logf("photos: unknown sort key \"%s\"", descriptor.key.c_str());
            continue;
        }
        order += (order.empty() ? "" : ", ") + column->second + (descriptor.ascending ? " ASC" : " DESC");
    }
    return order;
}

// Works on its own copy of the records: filter first, then sort, then limit, so that the limit
// keeps the first matches in the requested order.
std::vector<std::int64_t> detail::filterCollections(std::vector<CollectionRecord> records,
                                                    const FetchOptions& options) {
    if (options.predicate) {
        if (!options.predicate->isValid()) return {};
        std::erase_if(records, [&](const CollectionRecord& record) {
            for (auto& comparison : options.predicate->comparisons())
                if (!matches(comparison, collectionValue(record, comparison.key))) return true;
            return false;
        });
    }
    // Later descriptors decide only when the earlier ones tie. Full ties return false, as a strict
    // ordering requires, and the stable sort then keeps their incoming order.
    if (!options.sortDescriptors.empty())
        std::stable_sort(
            records.begin(), records.end(), [&](const CollectionRecord& a, const CollectionRecord& b) {
                for (auto& descriptor : options.sortDescriptors) {
                    int order =
                        compareValues(collectionValue(a, descriptor.key), collectionValue(b, descriptor.key));
                    if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
                }
                return false;
            });
    // A limit of 0 means no limit.
    if (options.fetchLimit && records.size() > options.fetchLimit) records.resize(options.fetchLimit);
    std::vector<std::int64_t> ids;
    for (auto& record : records) ids.push_back(record.rowId);
    return ids;
}

}  // namespace photos
