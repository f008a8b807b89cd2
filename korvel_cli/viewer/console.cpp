#include "korvel_cli/viewer/console.h"

#include <imgui_internal.h>
#include <immintrin.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/widgets.h"

namespace hl::korvel_gui {

ConsoleLock consoleLock;

namespace {

constexpr int kFilterCapacity = 1024;
const char* const kCopyIcon = "\xef\x83\xaa";    // U+F0EA
const char* const kClearIcon = "\xef\x81\x97";   // U+F057
const char* const kScrollIcon = "\xef\x80\x9a";  // U+F01A

hl::String localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buf[80] = {};
    if (localtime_r(&now, &local)) std::strftime(buf, sizeof(buf), "[%H:%M:%S]", &local);
    return buf;
}

hl::String joinTexts(const hl::ds::Vector<ConsoleLine>& lines) {
    hl::String text;
    for (const ConsoleLine& line : lines) text += line.text();
    return text;
}

bool isSeparator(const hl::String& message) { return message == hl::String('=', 80); }

}  // namespace

hl::String ConsoleLine::text() const {
    if (type == int(hl::LogType::Custom)) return hl::String::format("%s\n", message.buf());
    return hl::String::format("%s%s %s\n", tag.buf(), time.buf(), message.buf());
}

void ConsoleLock::lock() {
    while (m_state.exchange(1, std::memory_order_acquire) != 0) _mm_pause();
}

Console::Console(hl::String i, hl::String t, AppCtx* c) : Panel(i, t, c) {
    hl::subscribeLog(this, &Console::onLog);
    hl::flushStartupMessages();
}

Console::~Console() { hl::unsubscribeLog(this); }

void Console::onLog(void* key, hl::LogType type, const char* text) {
    static_cast<Console*>(key)->addLine(type, text ? hl::String(text) : hl::String());
}

int Console::pushStyle() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    return 1;
}

void Console::addLine(hl::LogType type, const hl::String& message) {
    if (type == hl::LogType::Progress) return;
    ConsoleLine line;
    line.type = int(type);
    line.tag = hl::logTag(type);
    line.time = localTime();
    line.message = message;
    const hl::String text = line.text();
    std::lock_guard<ConsoleLock> guard(consoleLock);
    lines.push_back(std::move(line));
    allText += text;
    scrollToBottom = true;
}

hl::String Console::shownText() {
    std::lock_guard<ConsoleLock> guard(consoleLock);
    return filter.isEmpty() ? allText : filteredText;
}

void Console::setFilter(const hl::String& text) {
    std::lock_guard<ConsoleLock> guard(consoleLock);
    filter = text;
    filteredLines.clear();
    filteredText = hl::String();
    for (const ConsoleLine& line : lines)
        if (line.tag.contains(filter, true) || line.message.contains(filter, true))
            filteredLines.push_back(line);
    if (filteredLines.empty()) {
        ConsoleLine none;
        none.type = int(hl::LogType::Custom);
        none.message = hl::String::format("(no results matching '%s')", filter.buf());
        filteredLines.push_back(none);
    }
    filteredText = joinTexts(filteredLines);
}

void Console::clear() {
    std::lock_guard<ConsoleLock> guard(consoleLock);
    uint64_t keep = lines.size();
    for (uint64_t i = 0; i < lines.size(); ++i)
        if (isSeparator(lines[i].message)) {
            keep = i + 1;
            break;
        }
    while (lines.size() > keep) lines.pop_back();
    filteredLines.clear();
    filteredText = hl::String();
    filter = hl::String();
    allText = joinTexts(lines);
    scrollToBottom = true;
}

bool Console::drawToolbar() {
    const float s = ImGui::GetIO().FontGlobalScale;
    bool scrollRequest = false;
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 2 * s);
    for (int i = 0; i < 3; ++i) ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableNextColumn();

    char buf[kFilterCapacity + 1] = {};
    {
        std::lock_guard<ConsoleLock> guard(consoleLock);
        std::strncpy(buf, filter.buf(), kFilterCapacity);
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##filter", "filter", buf, kFilterCapacity);
    bool changed = false;
    {
        std::lock_guard<ConsoleLock> guard(consoleLock);
        changed = hl::String(buf) != filter;
    }
    if (changed) setFilter(buf);

    const ImVec2 size(26 * s, 26 * s);
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    const hl::String shown = shownText();
    if (iconButton(kCopyIcon, !shown.isEmpty(), size)) ImGui::SetClipboardText(shown.buf());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy console text to clipboard.");
    ImGui::TableNextColumn();
    if (iconButton(kClearIcon, true, size)) clear();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear console.");
    ImGui::TableNextColumn();
    if (iconButton(kScrollIcon, true, size)) scrollRequest = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Scroll to bottom.");
    return scrollRequest;
}

void Console::draw() {
    static const ImGuiID frameId = ImGuiID(hl::String("consoleFrame").hash() & 0xFFFFFFFFu);
    const float s = ImGui::GetIO().FontGlobalScale;
    bool scrollRequest = false;
    headedTable("consolefiltertable", 5, [&] { scrollRequest = drawToolbar(); });
    const hl::String text = shownText();

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 4 * s));
    ImGui::SetNextWindowSize(ImGui::GetContentRegionAvail());
    // A child drawn in the frame style: frame background, rounding and padding.
    if (ImGui::BeginChildFrame(frameId, ImVec2(0, 0))) {
        ImGui::PushFont(monoFont());
        ImGui::TextUnformatted(text.buf(), text.buf() + text.len());
        std::lock_guard<ConsoleLock> guard(consoleLock);
        if (ImGui::GetScrollY() < ImGui::GetScrollMaxY()) scrollToBottom = false;
        if (scrollToBottom || scrollRequest) {
            scrollToBottom = false;
            ImGui::SetScrollHereY(1.0f);
        }
        ImGui::PopFont();
    }
    ImGui::EndChildFrame();
    ImGui::PopStyleVar();
}

}  // namespace hl::korvel_gui
