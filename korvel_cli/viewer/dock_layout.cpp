#include "korvel_cli/viewer/dock_layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace hl::korvel_gui {

DockLayout::DockLayout(ImVec2 pos, ImVec2 size) {
    m_parts.push_back({ImVec2(std::floor(pos.x), std::floor(pos.y)),
                       ImVec2(std::max(0.0f, std::floor(size.x)), std::max(0.0f, std::floor(size.y)))});
}

DockLayout::PartId DockLayout::split(PartId part, Dir dir, float ratio, PartId* rest) {
    if (part < 0 || part >= PartId(m_parts.size())) {
        if (rest) *rest = -1;
        return -1;
    }
    const Part whole = m_parts[size_t(part)];
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    const bool across = dir == Dir::Left || dir == Dir::Right;
    const float extent = across ? whole.size.x : whole.size.y;
    const float cut = std::floor(extent * ratio);
    Part near = whole, far = whole;
    if (across) {
        near.size.x = cut;
        far.size.x = extent - cut;
    } else {
        near.size.y = cut;
        far.size.y = extent - cut;
    }
    // near is the new part on side dir; far the remainder on the other side.
    if (dir == Dir::Left)
        far.pos.x += cut;
    else if (dir == Dir::Up)
        far.pos.y += cut;
    else if (dir == Dir::Right)
        near.pos.x += extent - cut;
    else
        near.pos.y += extent - cut;
    m_parts.push_back(near);
    const PartId nearId = PartId(m_parts.size()) - 1;
    m_parts.push_back(far);
    if (rest) *rest = PartId(m_parts.size()) - 1;
    return nearId;
}

void DockLayout::dockWindow(const char* title, PartId part) {
    if (!title || part < 0 || part >= PartId(m_parts.size())) return;
    const Part& p = m_parts[size_t(part)];
    m_placements.push_back({title, p.pos, p.size});
}

ImVec2 DockLayout::partPos(PartId part) const {
    return part >= 0 && part < PartId(m_parts.size()) ? m_parts[size_t(part)].pos : ImVec2();
}

ImVec2 DockLayout::partSize(PartId part) const {
    return part >= 0 && part < PartId(m_parts.size()) ? m_parts[size_t(part)].size : ImVec2();
}

void DockLayout::place() const {
    for (const Placement& p : m_placements) {
        ImGuiWindowSettings* settings = ImGui::FindOrCreateWindowSettings(p.title.c_str());
        settings->Pos = ImVec2ih(short(p.pos.x), short(p.pos.y));
        settings->Size = ImVec2ih(short(p.size.x), short(p.size.y));
        settings->Collapsed = false;
        if (ImGui::FindWindowByName(p.title.c_str())) {
            ImGui::SetWindowPos(p.title.c_str(), p.pos);
            ImGui::SetWindowSize(p.title.c_str(), p.size);
            ImGui::SetWindowCollapsed(p.title.c_str(), false);
        }
    }
}

void DockLayout::raise() const {
    for (const Placement& p : m_placements)
        if (ImGuiWindow* window = ImGui::FindWindowByName(p.title.c_str()))
            ImGui::BringWindowToDisplayFront(window);
}

}  // namespace hl::korvel_gui
