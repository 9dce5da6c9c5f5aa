// The parser driver: the statement loop over the script and its included files.
#include "script/parser.h"

#include <new>
#include <string>

#include "script/parse_state.h"

namespace kwb {
namespace {

enum ReadResult { kReadStatement, kReadNothing, kReadEnd };

int mode_for(const StatementRule* rule, int argument) {
  if (rule == nullptr) return kModeKeywords;
  if (argument == 1) return rule->mode1;
  if (argument == 2) return rule->mode2;
  return kModeKeywords;
}

// Reads the tokens of one line into `st`: the first in keyword mode, the first two arguments
// in the modes of the statement's keyword, the others in keyword mode.
ReadResult read_statement(ParseState& ps, Statement& st) {
  Reader& r = ps.reader;
  st.count = 0;
  const int first = next_token(r, kModeKeywords, st.tokens[0]);
  if (first == kTokEndOfFile) return kReadEnd;
  if (first == kTokEndOfLine) return kReadNothing;
  st.count = 1;
  if (first == kTokIllegal) {
    ps.report(kDiagIllegalCharacter);
    return kReadNothing;
  }
  const StatementRule* rule = statement_rule(first);
  Token extra;
  for (;;) {
    const bool full = st.count == kMaxStatementTokens;
    Token& t = full ? extra : st.tokens[static_cast<std::size_t>(st.count)];
    const int kind = next_token(r, mode_for(rule, st.count), t);
    if (ps.diag.stopped) return kReadEnd;
    if (kind == kTokEndOfLine || kind == kTokEndOfFile) return kReadStatement;
    if (kind == kTokIllegal) {
      ps.report(kDiagIllegalCharacter);
      return kReadNothing;
    }
    if (full) {
      ps.report(kDiagStringLength);
      return kReadNothing;
    }
    ++st.count;
  }
}

void run_statements(ParseState& ps);

// Reads the script `name` here, as part of the current one.
// At the end of the main script and of every included file there must be a disc.
void end_of_file_check(ParseState& ps) {
  if (!ps.disc && !ps.diag.stopped) ps.report(kDiagDiscUndefined);
}

void include_script(ParseState& ps, const std::string& name) {
  if (!is_dos_name(name)) {
    ps.report(kDiagDosName, name);
    return;
  }
  if (include_depth(ps.reader) + 1 > kMaxIncludeDepth) {
    ps.report(kDiagIncludeNesting);
    return;
  }
  if (push_include(ps.reader, name) != 0) return;
  if (ps.disc) ps.disc->includedScripts.push_back(name);
  run_statements(ps);
  end_of_file_check(ps);
  pop_include(ps.reader);
}

// Runs one statement once it has been read: matches its argument forms, then applies the
// block rules, checks its values and applies it to the tree.
void run_statement(ParseState& ps, const Statement& st) {
  const StatementRule* rule = statement_rule(st.kind(0));
  const FormMatch m = match_forms(rule, st);
  if (!m.matched) {
    if (m.leading >= 1) {
      ps.report(kDiagIllegalParameter, std::to_string(m.leading));
    } else {
      ps.report(kDiagIllegalToken);
    }
    return;
  }
  if (rule->keyword == kKwInclude) return include_script(ps, st.text(1));
  if (rule->keyword == kKwDefine) return define_macro(ps.reader, st.text(1), st.text(2));
  OpenBlock closed;
  if (!apply_block_rules(ps, *rule, st, closed)) return;
  run_command(ps, *rule, st, closed);
}

void run_statements(ParseState& ps) {
  Statement st;
  for (;;) {
    if (ps.diag.stopped) return;
    const ReadResult rr = read_statement(ps, st);
    if (rr == kReadEnd) return;
    if (rr == kReadStatement) run_statement(ps, st);
    skip_line(ps.reader);
  }
}

}  // namespace

std::unique_ptr<Disc> parse_script(const std::string& scriptName, Console& con) {
  HostFileSystem files;
  return parse_script(scriptName, con, files);
}

std::unique_ptr<Disc> parse_script(const std::string& scriptName, Console& con,
                                   FileSystem& files) {
  ParseState ps(con, files);
  try {
    if (open_main_script(ps.reader, scriptName) != 0) return nullptr;
    run_statements(ps);
    end_of_file_check(ps);
    if (ps.disc) ps.disc->places.finish();
  } catch (const std::bad_alloc&) {
    ps.report(kDiagOutOfMemory);
    return nullptr;
  }
  if (ps.diag.count > 0 || ps.diag.stopped) return nullptr;
  return std::move(ps.disc);
}

}  // namespace kwb
