// Which Accept headers admit an export's content type: ranges of the type, of its kind and of
// any, each with its quality, over one header or several, in any case.
#include <gtest/gtest.h>

#include "app/remote/LibraryAnswers.h"

namespace qm::app {
namespace {

TEST(Accept, RangesAndQualitiesDecide) {
    struct Case {
        QList<QByteArray> accept;
        const char* type;
        bool admitted;
    };
    const Case cases[] = {
        {{}, "text/csv; charset=utf-8", true},
        {{"text/csv"}, "text/csv; charset=utf-8", true},
        {{"TEXT/CSV"}, "text/csv", true},
        {{"text/*"}, "text/plain; charset=utf-8", true},
        {{"*/*"}, "audio/wav", true},
        {{"application/json"}, "text/csv", false},
        {{"text/plain"}, "text/csv", false},
        {{"audio/*"}, "text/csv", false},
        {{"text/csv;q=0"}, "text/csv", false},
        {{"text/csv; q=0.0, */*;q=0"}, "text/csv", false},
        {{"application/json, text/csv;q=0.5"}, "text/csv", true},
        {{"application/json", "audio/wav"}, "audio/wav", true},
        {{"text/csv;q=nonsense"}, "text/csv", false},
        {{"text"}, "text/csv", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Accepts(c.accept, c.type), c.admitted)
            << c.accept.join(" | ").toStdString() << " " << c.type;
    }
}

}  // namespace
}  // namespace qm::app
