// The flat-file event database writer behind GxEventWriter::open, and the
// file names it uses beside the tables of DIR/NAME.
#pragma once

#include <memory>
#include <string>

#include "GxEventWriter.h"

// Writer of the CSS3.0 flat files DIR/NAME.TABLE. Null with *why on failure.
std::unique_ptr<GxEventWriter> css_open_writer(const std::string& prefix,
                                               const GxEventWriterOptions& options,
                                               std::string* why);

// DIR/NAME.lock: the advisory writer lock (never removed).
std::string css_lock_path(const std::string& prefix);
// DIR/NAME.journal: present only while a replace is being installed.
std::string css_journal_path(const std::string& prefix);
