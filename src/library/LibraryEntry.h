#pragma once
// A stored measurement as one JSON object without its data (data/schema/library-entry.schema.json):
// its id, kind, time, station, name, notes, serial, operator, verdict, parent run and context;
// the line --library-list writes and the entries of the remote interface's list.

#include <QJsonObject>

#include "library/Measurement.h"

namespace qm::library {

QJsonObject EntryJson(const Measurement& measurement);

}  // namespace qm::library
