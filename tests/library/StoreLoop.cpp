// The storing child of the library's tests: opens the library at ADDRESS and stores the
// measurements FIRST, FIRST+1, ... (COUNT of them, or without end when COUNT is 0) of the loop
// named WHO, printing "stored N ID" once each is committed. Usage: StoreLoop ADDRESS WHO FIRST COUNT
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "TestLibrary.h"
#include "library/MeasurementLibrary.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: StoreLoop ADDRESS WHO FIRST COUNT\n", stderr);
        return 2;
    }
    try {
        qm::library::MeasurementLibrary library(qm::library::ParseLibraryAddress(argv[1]));
        const int first = std::atoi(argv[3]);
        const int count = std::atoi(argv[4]);
        for (int n = first; count == 0 || n < first + count; ++n) {
            const std::int64_t id = library.Store(qm::library::test::LoopMeasurement(argv[2], n));
            std::printf("stored %d %lld\n", n, static_cast<long long>(id));
            std::fflush(stdout);
        }
    } catch (const qm::library::LibraryError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
