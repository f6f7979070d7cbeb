#pragma once
// A document with a turned view and a render view of the renderer library, in which
// polylines are made from point lists; documents saved to and read from memory.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "model/document/CGModel.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/model/ModelTestSupport.h"

struct P3 {
  double x, y, z;
};

class PolylineTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    model = NewDocument();
  }

  // A polyline under the object root of the current document, its points added.
  CPolyLine* Line(std::initializer_list<P3> pts) { return Line(std::vector<P3>(pts)); }
  CPolyLine* Line(const std::vector<P3>& pts) { return AddLine(model, pts); }
  // The store exactly as given, repeated neighbours included.
  CPolyLine* RawLine(const std::vector<P3>& pts) {
    CPolyLine* line = Line({});
    line->GrowPoints(static_cast<int32_t>(pts.size()));
    line->SetPointCount(static_cast<int16_t>(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i) {
      const double q[3] = {pts[i].x, pts[i].y, pts[i].z};
      line->SetIndexedPoint(q, static_cast<int32_t>(i));
    }
    return line;
  }
 public:
  // A polyline under the object root of the document, its points added.
  static CPolyLine* AddLine(CGModel* document, const std::vector<P3>& pts) {
    auto* line = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
    line->Attach(document->objectRoot, kAttachLast);
    for (const P3& p : pts) {
      const double q[3] = {p.x, p.y, p.z};
      line->AddPoint(q);
    }
    return line;
  }
  static std::vector<P3> Points(const CPolyLine* line) {
    std::vector<P3> out;
    for (int32_t i = 0; i < line->pointCount; ++i) out.push_back({line->Pt(i)[0], line->Pt(i)[1], line->Pt(i)[2]});
    return out;
  }
  // The points in world coordinates.
  static std::vector<P3> WorldPoints(CPolyLine* line) {
    std::vector<P3> out;
    for (int32_t i = 0; i < line->pointCount; ++i) {
      double w[3];
      line->LocalToWorld(line->Pt(i), w);
      out.push_back({w[0], w[1], w[2]});
    }
    return out;
  }

 protected:
  CGModel* model = nullptr;
};

inline bool Near(const P3& a, const P3& b, double tolerance = 1e-9) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& out, const P3& p) {
  return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

inline void ExpectPoints(const std::vector<P3>& got, const std::vector<P3>& want, double tolerance = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Near(got[i], want[i], tolerance)) << i << ": " << got[i];
}

template <class T>
std::vector<T*> ChildrenOf(const CGObj* root) {
  std::vector<T*> out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
  return out;
}
