// Which face a studio label is drawn in: Latin text in the requested studio family, Chinese and
// Japanese text in a CJK display face that holds every one of its characters, anything else in the
// UI font. Runs for every studio label every frame, so it never allocates.
//
//   gui::FontId f = dravo::studio_label_font(ui, "barlow", label, 22.0f, compact);
//   painter.text(pos, label, f, colour);
#pragma once

#include <span>
#include <string_view>

#include "gui/font.hpp"
#include "gui/ui.hpp"

namespace dravo {

// The characters of the four CJK display faces, each beginning with the space.
inline constexpr std::string_view kBrushCharacters =
    " 人光共励包压合和响唱器声头子学峰感扬拟振旋校模正比气波混滤激电相真移空管箱络缩谐转间音颤高";
inline constexpr std::string_view kStampCharacters =
    " 专业人位体保值八关冲分制前动助動化原台合听吸呼响器噪在均声实實專峰幅应度待應手护播放效整析果業正测混測版电相等箱級级综聲聽脉衝衡試護试載载过過閘關门限電音響驅驱體";
inline constexpr std::string_view kEngravedCharacters =
    " 人体值像光八共制刺削前加动励動勵包化压厚去双台合吸呼和响唱器噪均壓声子学學室展峰幅度延录微态感態房扩抑拟振揚擬擴效旋板果校模正段比气氣波混滤激濾电相真移空立等管箱級絡縮级络缩耳聲衡調諧调踏軌轉轨迟遲錄間閘门间限雙電音響頭頻類顫频颤驅驱體高齒齿";
inline constexpr std::string_view kBlockCharacters =
    " 人体保值像光八共冲制刺削前加动励動勵包化压厚去双台合吸呼和响唱器噪均壓声头奏子学學室展峰幅应度延录微态感態應房扩扬抑护拟振揚擬擴效旋板果校模正段比气氣波混滤激濾电相真移空立等管箱節級絡縮级络缩耳聲脈脉节衝衡調諧護调谐踏軌載轉轨转载过迟過遲錄間閘门间降限雙電音響頭頻類顫频颤驅驱體高齒齿";

// The CJK display faces a studio family turns to, in order of preference.
std::span<const std::string_view> studio_cjk_chain(std::string_view family);
// The character set of a CJK display face by family name; empty for any other name.
std::string_view studio_face_characters(std::string_view family);
// Latin-only: no character at U+0250 or above but U+2011, U+2013 and U+2019.
bool is_latin_label(std::string_view text);

gui::FontId studio_label_font(const gui::Ui& ui, std::string_view family, std::string_view text, float size,
                              bool compact);

}  // namespace dravo
