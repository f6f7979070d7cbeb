#pragma once
// Runs Python's ezdxf (Debian's python3-ezdxf) as an independent reader and writer of
// DXF files for the tests: a script text is written to a scratch file and run with
// the file of interest as its argument; the script's standard output comes back.
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace dxfpeer {

inline std::string ScratchPath(const std::string& leaf) {
  return "/tmp/zentora_dxf_" + std::to_string(getpid()) + "_" + leaf;
}

inline bool Available() { return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0; }

// Runs `script` with sys.argv[1] = path; answers what it printed.
inline std::string Run(const std::string& script, const std::string& path) {
  const std::string file = ScratchPath("peer.py");
  {
    std::ofstream out(file);
    out << "import sys, ezdxf\n" << script;
  }
  const std::string command = "/usr/bin/python3 " + file + " " + path + " 2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    pclose(p);
  }
  std::remove(file.c_str());
  return output;
}

// Audits the file and lists its model-space entities, one line each, numbers rounded
// to four places.
inline const char* kListScript = R"PY(
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("errors", len(auditor.errors))
def f(v):
    r = round(v, 4)
    return "0" if r == 0 else ("%g" % r)
def p(v):
    return " ".join(f(c) for c in v)
for e in doc.modelspace():
    t = e.dxftype()
    col = e.dxf.get("color", 256)
    head = "%s c%d L%s" % (t, col, e.dxf.layer)
    if t == "LINE":
        print(head, p(e.dxf.start), "|", p(e.dxf.end))
    elif t == "CIRCLE":
        print(head, p(e.dxf.center), "r", f(e.dxf.radius), "n", p(e.dxf.extrusion))
    elif t == "ARC":
        print(head, p(e.dxf.center), "r", f(e.dxf.radius), "a", f(e.dxf.start_angle), f(e.dxf.end_angle),
              "n", p(e.dxf.extrusion))
    elif t == "3DFACE":
        print(head, " | ".join(p(e.dxf.get("vtx%d" % i)) for i in range(4)))
    elif t == "TEXT":
        print(head, "h", f(e.dxf.height), "at", p(e.dxf.insert), "'%s'" % e.dxf.text[:12], len(e.dxf.text))
    elif t == "POLYLINE":
        pts = [v.dxf.location for v in e.vertices]
        print(head, "f%d" % e.dxf.flags, "n%d" % len(pts), "closed" if e.is_closed else "open",
              " ; ".join(p(v) for v in pts[:5]))
    else:
        print(head)
)PY";

}  // namespace dxfpeer
