#pragma once
// A test plan's run as a JUnit XML report, the form CI systems read: <testsuites> holding one
// <testsuite> for the plan, one <testcase> per step; a step whose limits fail has a <failure>
// naming each failed limit with its value and bound, a step that could not run an <error>;
// each step's JSON line is its <system-out>; a step the run did not come to (it ended early)
// is a <testcase> holding <skipped/>. What the run was made with comes first, as the suite's
// <properties>. Plain C++.

#include <string>

#include "plans/PlanResults.h"

namespace qm::measure {

std::string JUnitXml(const PlanRunResult& run);

// `text` with the XML specials escaped and what XML 1.0 cannot hold (control characters
// other than tab and line ends, U+FFFE, U+FFFF, bytes that are not UTF-8) replaced by U+FFFD,
// for element text and attribute values alike.
std::string XmlText(const std::string& text);

}  // namespace qm::measure
