#pragma once
// The groups of a document model and their members, as far as the model itself
// needs them: the light, material and view groups, and lights, materials and views
// as named graph nodes that carry their reference id through a document. Their own
// behaviour (activation, shaders, view matrices, cameras) is added by the classes
// that grow from these.

#include <cstdint>

#include "model/objects/CGLink.h"

inline constexpr TypeTag kTagLightGroup = MakeTag("LGTG");
inline constexpr TypeTag kTagMaterialGroup = MakeTag("MATG");
inline constexpr TypeTag kTagViewGroup = MakeTag("VGRP");
inline constexpr TypeTag kTagView = MakeTag("VIEW");
inline constexpr TypeTag kTagCamera = MakeTag("CAMR");
inline constexpr TypeTag kTagLight = MakeTag("LGHT");
inline constexpr TypeTag kTagLocalLight = MakeTag("LLIT");
inline constexpr TypeTag kTagMaterial = MakeTag("MATR");

// A group: its names are its record; it hands its current member to the model.
class CGGroup : public CGLink {
 public:
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The current member, else the first child.
  CGLink* CurrentMember() const;
  CGLink* current = nullptr;

 protected:
  // The record of a group that stores its current member by reference: the member's
  // reference id, then the group's name (read back even over a fixed name).
  int32_t WriteCurrentRefAndName();
  int32_t ReadCurrentRefAndName(uint32_t* currentRef);
  // Every child of class M with reference id `refId` is fixed in the group; answers
  // the last of them, null when there is none.
  template <class M>
  M* FixMembersWithRef(uint32_t refId) {
    M* found = nullptr;
    for (TNode* c = firstChild; IsNodeLink(c); c = c->next) {
      auto* member = dynamic_cast<M*>(c);
      if (member != nullptr && member->refId == refId) {
        found = member;
        member->SetLinkFlags(kLinkFixed, 1);
      }
    }
    return found;
  }
};

// A member: its reference id, then its names. Objects and render views refer to
// members by that id across a write and a read.
class CGMember : public CGLink {
 public:
  void Init() override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
};

// Views and the view group (CGViewGp) have their own header.
#include "model/views/CGView.h"

// The factory learns the groups and members (lights and materials included, and the
// camera view CAMR and the named object NOBJ); Quit forgets them again.
void StartModelMembers();
void QuitModelMembers();

#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
