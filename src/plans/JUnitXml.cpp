/*
 * Builds the whole report as one string from a run that is already measured and judged. JUnitXml
 * first adds up failures, errors and time over the steps that ran, because the opening tags carry
 * the totals, then appends the properties, the steps that ran and the skipped ones in that order.
 * Attribute sends its value through XmlText and element text is sent through it directly, so
 * callers hand over raw text; escaping it beforehand would escape it twice.
 */
#include "plans/JUnitXml.h"

#include <cstdio>
#include <string_view>

#include "common/ConsoleMessage.h"

namespace qm::measure {

namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The leading space lets results be joined straight after an element's name or after one another.
// Only the value is escaped, so `name` must already be a valid XML name.
std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlText(value) + "\"";
}

}  // namespace

std::string XmlText(const std::string& text) {
    static const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // Characters of two to four bytes: XML 1.0 holds all but U+FFFE and U+FFFF (the
            // surrogates are no UTF-8); a byte that starts no character is replaced.
            const std::size_t length = Utf8CharLength(text, i);
            const std::string_view character = std::string_view(text).substr(i, length);
            out += length == 0 || character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF"
                       ? kReplacement
                       : std::string(character);
            // The loop's own ++i steps over a character's last byte, so a three-byte character
            // adds 2 here. With length 0 nothing is added: one byte is passed over and gets a
            // replacement of its own.
            i += length == 0 ? 0 : length - 1;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // Tab and line ends are written as references because an XML parser turns literal ones
            // inside an attribute value into spaces.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // Other control characters have no place in XML 1.0, not even as references.
                out += u < 0x20 ? kReplacement : std::string(1, c);
        }
    }
    return out;
}

std::string JUnitXml(const PlanRunResult& run) {
    int failures = 0;
    int errors = 0;
    double seconds = 0.0;
    for (const StepResult& step : run.steps) {
        // A step counts as an error or as a failure, not as both: passed() is false for either, so
        // the failure count also asks for an empty error.
        errors += step.error.empty() ? 0 : 1;
        failures += step.error.empty() && !step.passed() ? 1 : 0;
        seconds += step.seconds;
    }
    // Steps that did not run count as tests too: three run and two skipped give tests="5". The
    // time is rounded after summing, so it can differ in the last digit from the sum of the steps'
    // own times.
    const std::string counts = Attribute("tests", std::to_string(run.steps.size() + run.skipped.size())) +
                               Attribute("failures", std::to_string(failures)) +
                               Attribute("errors", std::to_string(errors)) +
                               Attribute("time", Seconds(seconds));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites" + Attribute("name", run.planName) + counts + ">\n";
    xml += "  <testsuite" + Attribute("name", run.planName) + counts +
           Attribute("skipped", std::to_string(run.skipped.size())) + Attribute("timestamp", run.startedAt) +
           ">\n";
    if (!run.properties.empty()) {
        xml += "    <properties>\n";
        for (const auto& [name, value] : run.properties) {
            xml += "      <property" + Attribute("name", name) + Attribute("value", value) + "/>\n";
        }
        xml += "    </properties>\n";
    }
    for (const StepResult& step : run.steps) {
        xml += "    <testcase" + Attribute("name", step.name) + Attribute("classname", run.planName) +
               Attribute("time", Seconds(step.seconds)) + ">\n";
        if (!step.error.empty()) {
            xml += "      <error" + Attribute("message", step.error) + Attribute("type", "step") + "/>\n";
        } else if (!step.passed()) {
            std::string failed;
            int count = 0;
            for (const LimitResult& limit : step.limits) {
                if (!limit.pass) {
                    // The separator goes before every failed limit but the first, where count is
                    // still 0.
                    failed += (count++ > 0 ? "; " : "") + LimitFailureText(limit);
                }
            }
            xml += "      <failure" + Attribute("message", failed) + Attribute("type", "limit") + ">" +
                   XmlText(failed) + "</failure>\n";
        }
        // Written for a step with an error or a failure as well, after that element.
        xml += "      <system-out>" + XmlText(StepResultJson(step)) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    for (const std::string& name : run.skipped) {
        xml += "    <testcase" + Attribute("name", name) + Attribute("classname", run.planName) +
               Attribute("time", Seconds(0.0)) + ">\n      <skipped" +
               Attribute("message", "the run ended before this step") + "/>\n    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace qm::measure
