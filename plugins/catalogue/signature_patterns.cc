// signature_patterns.cc — the fixed patterns of the hand-written signatures. Each is built on
// first use under a one-time guard and then shared read-only by every thread.
#include "plugins/catalogue/signature_patterns.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace zoral::plugins::patterns {
namespace {

// Extensions whose renamed files do not count as encrypted. The list keeps the form the rule
// was written in: an entry like "c++" is pattern text meaning "one or more c", not a plus sign.
constexpr std::string_view kCryptorExtensions[] = {
    "zip", "o", "a", "c", "cc", "ar", "gz", "log", "bz2", "lz4", "json", "eml", "tmp", "temp",
    "data", "bin", "bak", "final", "abap", "asc", "ash", "ampl", "mod", "g4", "apib", "apl",
    "dyalog", "asp", "asax", "ascx", "ashx", "asmx", "aspx", "axd", "dats", "hats", "sats", "as",
    "adb", "ada", "ads", "agda", "als", "apacheconf", "vhost", "cls", "applescript", "scpt", "arc",
    "ino", "asciidoc", "adoc", "aj", "asm", "a51", "inc", "nasm", "aug", "ahk", "ahkl", "au3",
    "awk", "auk", "gawk", "mawk", "nawk", "bat", "cmd", "befunge", "bison", "bb", "decls", "bmx",
    "bsv", "boo", "b", "bf", "brs", "bro", "cats", "h", "idc", "w", "cs", "cake", "cshtml", "csx",
    "cpp", "c++", "cp", "cxx", "h++", "hh", "hpp", "hxx", "inl", "ipp", "tcc", "tpp", "c-objdump",
    "chs", "clp", "cmake", "cmakein", "cob", "cbl", "ccp", "cobol", "cpy", "css", "csv", "capnp",
    "mss", "ceylon", "chpl", "ch", "ck", "cirru", "clw", "icl", "dcl", "click", "clj", "boot",
    "cl2", "cljc", "cljs", "cljshl", "cljscm", "cljx", "hic", "coffee", "_coffee", "cjsx", "cson",
    "iced", "cfm", "cfml", "cfc", "lisp", "asd", "cl", "l", "lsp", "ny", "podsl", "sexp", "cps",
    "coq", "v", "cppobjdump", "c++-objdump", "c++objdump", "cpp-objdump", "cxx-objdump", "creole",
    "cr", "feature", "cu", "cuh", "cy", "pyx", "pxd", "pxi", "d", "di", "d-objdump", "com", "dm",
    "zone", "arpa", "darcspatch", "dpatch", "dart", "diff", "patch", "dockerfile", "djs", "dylan",
    "dyl", "intr", "lid", "ecl", "eclxml", "sch", "brd", "epj", "e", "ex", "exs", "elm", "el",
    "emacs", "emacsdesktop", "em", "emberscript", "erl", "es", "escript", "hrl", "xrl", "yrl", "fs",
    "fsi", "fsx", "fx", "flux", "f90", "f", "f03", "f08", "f77", "f95", "for", "fpp", "factor",
    "fy", "fancypack", "fan", "eamfs", "fth", "4th", "forth", "fr", "frt", "ftl", "g", "gco",
    "gcode", "gms", "gap", "gd", "gi", "tst", "s", "ms", "glsl", "fp", "frag", "frg", "fsh",
    "fshader", "geo", "geom", "glslv", "gshader", "shader", "vert", "vrx", "vsh", "vshader", "gml",
    "kid", "ebuild", "eclass", "po", "pot", "glf", "gp", "gnu", "gnuplot", "plot", "plt", "go",
    "golo", "gs", "gst", "gsx", "vark", "grace", "gradle", "gf", "graphql", "dot", "gv", "man", "1",
    "1in", "1m", "1x", "2", "3", "3in", "3m", "3qt", "3x", "4", "5", "6", "7", "8", "9", "me", "n",
    "rno", "roff", "groovy", "grt", "gtpl", "gvy", "gsp", "hcl", "tf", "hlsl", "fxh", "hlsli",
    "html", "htm", "htmlhl", "st", "xht", "xhtml", "mustache", "jinja", "eex", "erb", "erbdeface",
    "phtml", "http", "php", "haml", "hamldeface", "handlebars", "hbs", "hb", "hs", "hsc", "hx",
    "hxsl", "hy", "pro", "dlm", "ipf", "ini", "cfg", "prefs", "properties", "irclog", "weechatlog",
    "idr", "lidr", "ni", "i7x", "iss", "io", "ik", "thy", "ijs", "flex", "jflex", "geojson", "lock",
    "topojson", "json5", "jsonld", "jq", "jsx", "jade", "j", "java", "jsp", "js", "_js", "bones",
    "es6", "jake", "jsb", "jscad", "jsfl", "jsm", "jss", "njs", "pac", "sjs", "ssjs",
    "sublime-build", "sublime-commands", "sublime-completions", "sublime-keymap", "sublime-macro",
    "sublime-menu", "sublime-mousemap", "sublime-project", "sublime-settings", "sublime-theme",
    "sublime-workspace", "sublime_metrics", "sublime_session", "xsjs", "xsjslib", "jl", "ipynb",
    "krl", "kicad_pcb", "kit", "kt", "ktm", "kts", "lfe", "ll", "lol", "lsl", "lslp", "lvproj",
    "lasso", "las", "lasso8", "lasso9", "ldml", "latte", "lean", "hlean", "less", "lex", "ly",
    "ily", "m", "ld", "lds", "liquid", "lagda", "litcoffee", "lhs", "ls", "_ls", "xm", "x", "xi",
    "lgt", "logtalk", "lookml", "lua", "fcgi", "nse", "pd_lua", "rbxs", "wlua", "mumps", "m4",
    "mcr", "mtml", "muf", "mak", "mk", "mkfile", "mako", "mao", "md", "markdown", "mkd", "mkdn",
    "mkdown", "ron", "mask", "mathematica", "cdf", "ma", "mt", "nb", "nbp", "wl", "wlt", "matlab",
    "maxpat", "maxhelp", "maxproj", "mxt", "pat", "mediawiki", "wiki", "moo", "metal", "minid",
    "druby", "duby", "mir", "mirah", "mo", "mms", "mmk", "monkey", "moon", "myt", "ncl", "nl",
    "nsi", "nsh", "axs", "axi", "axserb", "axierb", "nlogo", "nginxconf", "nim", "nimrod", "ninja",
    "nit", "nix", "nu", "numpy", "numpyw", "numsc", "ml", "eliom", "eliomi", "ml4", "mli", "mll",
    "mly", "objdump", "mm", "sj", "omgrofl", "opa", "opal", "opencl", "p", "scad", "org", "ox",
    "oxh", "oxo", "oxygene", "oz", "pwn", "aw", "ctp", "php3", "php4", "php5", "phps", "phpt",
    "pls", "pck", "pkb", "pks", "plb", "plsql", "sql", "pov", "pan", "psc", "parrot", "pasm", "pir",
    "pas", "dfm", "dpr", "lpr", "pp", "pl", "al", "cgi", "perl", "ph", "plx", "pm", "pod", "psgi",
    "t", "6pl", "6pm", "nqp", "p6", "p6l", "p6m", "pl6", "pm6", "pkl", "pig", "pike", "pmod",
    "pogo", "pony", "ps", "eps", "ps1", "psd1", "psm1", "pde", "prolog", "yap", "spin", "proto",
    "pub", "pd", "pb", "pbi", "purs", "py", "bzl", "gyp", "lmi", "pyde", "pyp", "pyt", "pyw", "rpy",
    "tac", "wsgi", "xpy", "pytb", "qml", "qbs", "pri", "r", "rd", "rsx", "raml", "rdoc", "rbbas",
    "rbfrm", "rbmnu", "rbres", "rbtbar", "rbuistate", "rhtml", "rmd", "rkt", "rktd", "rktl",
    "scrbl", "rl", "raw", "reb", "r2", "r3", "rebol", "red", "reds", "cw", "rs", "rsh", "robot",
    "rg", "rb", "builder", "gemspec", "god", "irbrc", "jbuilder", "mspec", "pluginspec", "podspec",
    "rabl", "rake", "rbuild", "rbw", "rbx", "ru", "ruby", "thor", "watchr", "rsin", "sas", "scss",
    "smt2", "smt", "sparql", "rq", "sqf", "hqf", "cql", "ddl", "prc", "tab", "udf", "viw", "db2",
    "ston", "svg", "sage", "sagews", "sls", "sass", "scala", "sbt", "sc", "scaml", "scm", "sld",
    "sps", "ss", "sci", "sce", "self", "sh", "bash", "bats", "command", "ksh", "shin", "tmux",
    "tool", "zsh", "sh-session", "shen", "sl", "slim", "smali", "tpl", "sp", "sma", "nut", "stan",
    "fun", "sig", "sml", "do", "ado", "doh", "ihlp", "mata", "matah", "sthlp", "styl", "scd",
    "swift", "sv", "svh", "vh", "toml", "txl", "tcl", "adp", "tm", "tcsh", "csh", "tex", "aux",
    "bbx", "bib", "cbx", "dtx", "ins", "lbx", "ltx", "mkii", "mkiv", "mkvi", "sty", "toc", "tea",
    "txt", "no", "textile", "thrift", "tu", "ttl", "twig", "ts", "tsx", "upc", "anim", "asset",
    "mat", "meta", "prefab", "unity", "uno", "uc", "ur", "urs", "vcl", "vhdl", "vhd", "vhf", "vhi",
    "vho", "vhs", "vht", "vhw", "vala", "vapi", "veo", "vim", "vb", "bas", "frm", "frx", "vba",
    "vbhtml", "vbs", "volt", "vue", "owl", "webidl", "x10", "xc", "xml", "ant", "axml", "ccxml",
    "clixml", "cproject", "csl", "csproj", "ct", "dita", "ditamap", "ditaval", "dllconfig",
    "dotsettings", "filters", "fsproj", "fxml", "glade", "grxml", "iml", "ivy", "jelly", "jsproj",
    "kml", "launch", "mdpolicy", "mxml", "nproj", "nuspec", "odd", "osm", "plist", "props",
    "ps1xml", "psc1", "pt", "rdf", "rss", "scxml", "srdf", "storyboard", "sublime-snippet",
    "targets", "tml", "ui", "urdf", "ux", "vbproj", "vcxproj", "vssettings", "vxml", "wsdl", "wsf",
    "wxi", "wxl", "wxs", "x3d", "xacro", "xaml", "xib", "xlf", "xliff", "xmi", "xmldist", "xproj",
    "xsd", "xul", "zcml", "xsp-config", "xspmetadata", "xpl", "xproc", "xquery", "xq", "xql", "xqm",
    "xqy", "xs", "xslt", "xsl", "xojo_code", "xojo_menu", "xojo_report", "xojo_script",
    "xojo_toolbar", "xojo_window", "xtend", "yml", "reek", "rviz", "sublime-syntax", "syntax",
    "yaml", "yaml-tmlanguage", "yang", "y", "yacc", "yy", "zep", "zimpl", "zmpl", "zpl", "desktop",
    "desktopin", "ec", "eh", "edn", "fish", "mu", "nc", "ooc", "rst", "rest", "resttxt", "rsttxt",
    "wisp", "prg", "prw",
};

// A pattern that does not compile is a defect of the program itself.
const re2::RE2& compiled(const re2::RE2& re) {
  if (!re.ok()) std::abort();
  return re;
}

std::string joined_caseless(std::initializer_list<std::string_view> pieces) {
  std::string text = "(?i)";
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) text += '|';
    text += piece;
    first = false;
  }
  return text;
}

// The engine compiles "x++" as a repeated repetition, i.e. "x+"; RE2 refuses the doubled
// operator, so it gets the equivalent single one.
std::string as_re2_piece(std::string_view entry) {
  std::string out;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '+' && i + 1 < entry.size() && entry[i + 1] == '+') continue;
    out += entry[i];
  }
  return out;
}

}  // namespace

std::span<const std::string_view> cryptor_extensions() { return kCryptorExtensions; }

std::string cryptor_pattern_text() {
  std::string text = "(.+)\\.(?P<suffix>";
  bool first = true;
  for (std::string_view ext : kCryptorExtensions) {
    if (!first) text += '|';
    text += as_re2_piece(ext);
    first = false;
  }
  text += ")$";
  return text;
}

const re2::RE2& ld_preload() {
  static const re2::RE2 re(".*sudo .*LD_PRELOAD=.*");
  return compiled(re);
}

const re2::RE2& userland_symbol_hook() {
  static const re2::RE2 re(joined_caseless(
      {"sys_", "open", "write", "accept", "socket", "pcap_", "pam_", "getpwnam", "utmp", "wtmp"}));
  return compiled(re);
}

const re2::RE2& illegitimate_libs_owerwrite() {
  static const re2::RE2 re(joined_caseless({"libc\\.so", "libpam\\.so", "ld-.*"}));
  return compiled(re);
}

const re2::RE2& special_test_sig() {
  static const re2::RE2 re("/(w+/)?tmp/agent_special_test$");
  return compiled(re);
}

const re2::RE2& vermilion_strike() {
  // Each alternative: any subdomain of the indicator domain, and one more character (the
  // trailing dot of a fully qualified answer name, or whatever stands there). The indicator
  // domains come from threat intelligence; until they are supplied the alternatives name
  // reserved domains that no real answer carries.
  static const re2::RE2 re(joined_caseless({
      ".*\\.update.vs-indicator.invalid.",
      ".*\\.www.vs-indicator.invalid.",
      ".*\\.vs-indicator[.]invalid.",
  }));
  return compiled(re);
}

const re2::RE2& suspected_reverse_shell() {
  static const re2::RE2 re("sh -c /usr/sbin/sendmail -t -i -f'.*'");
  return compiled(re);
}

const std::map<std::string, const re2::RE2*, std::less<>>& suspected_reverse_shell_excuses() {
  static const std::map<std::string, const re2::RE2*, std::less<>> map = {
      {"bin/apache2", &suspected_reverse_shell()},
  };
  return map;
}

const re2::RE2& cryptor_files_manipulation() {
  static const re2::RE2 re(cryptor_pattern_text());
  return compiled(re);
}

bool search(const re2::RE2& re, std::string_view text) { return re2::RE2::PartialMatch(text, re); }

std::optional<std::string_view> cryptor_suffix(std::string_view lowered_path) {
  const re2::RE2& re = cryptor_files_manipulation();
  const int group = re.NamedCapturingGroups().at("suffix");
  std::vector<re2::StringPiece> groups(group + 1);
  if (!re.Match(lowered_path, 0, lowered_path.size(), re2::RE2::UNANCHORED, groups.data(), group + 1)) {
    return std::nullopt;
  }
  return std::string_view(groups[group].data(), groups[group].size());
}

}  // namespace zoral::plugins::patterns
