// SPDX-License-Identifier: GPL-3.0-or-later
// What every report kind does, one row per kind. Reading a row: set(F, {...}) gives
// the text field F a new value composed of the pieces (a field among the pieces reads
// its value before the change), setR also redraws the row; log(...) appends a log
// line, relog(...) replaces the last one; call(...) runs an effect on numbers or on
// the end of a download (progress_effects.cpp). m(id) is a catalog text, s("...") a
// fixed text, t the report's text, Q a double quote.
#include <array>
#include <initializer_list>

#include "core/download_entry.h"
#include "engine/report_effects.h"

namespace pullvex {
namespace {

Piece m(int id) { return {Piece::Kind::message, id, 0, {}, nullptr}; }
Piece s(std::string_view literal) { return {Piece::Kind::literal, 0, 0, literal, nullptr}; }
Piece files(int singularId, int pluralId) {
    return {Piece::Kind::filesDownloaded, singularId, pluralId, {}, nullptr};
}
Piece field(EntryText text) { return {Piece::Kind::field, 0, 0, {}, text}; }

const Piece t{Piece::Kind::reportText, 0, 0, {}, nullptr};
const Piece Q{Piece::Kind::quote, 0, 0, {}, nullptr};
const Piece groupedT{Piece::Kind::groupedText, 0, 0, {}, nullptr};
const Piece lengthT{Piece::Kind::lengthOfText, 0, 0, {}, nullptr};

const Piece Info = field(&DownloadEntry::infoText);
const Piece Url = field(&DownloadEntry::urlText);
const Piece Speed = field(&DownloadEntry::speedText);
const Piece Time = field(&DownloadEntry::timeText);
const Piece Done = field(&DownloadEntry::doneText);
const Piece Type = field(&DownloadEntry::typeText);
const Piece Size = field(&DownloadEntry::sizeText);
const Piece Line = field(&DownloadEntry::lineText);

Step set(const Piece& target, std::initializer_list<Piece> pieces) {
    return {Step::Op::assign, target.field, pieces, false, nullptr};
}
Step setR(const Piece& target, std::initializer_list<Piece> pieces) {
    return {Step::Op::assign, target.field, pieces, true, nullptr};
}
Step log(std::initializer_list<Piece> pieces) { return {Step::Op::log, nullptr, pieces, false, nullptr}; }
Step relog(std::initializer_list<Piece> pieces) { return {Step::Op::relog, nullptr, pieces, false, nullptr}; }
Step call(SpecialEffect special) { return {Step::Op::special, nullptr, {}, false, special}; }

std::vector<KindEffect> buildTable() {
    return {
        {2, {log({m(96), t})}},
        {3, {log({m(97), t})}},
        {4, {log({m(98), t})}},
        {5, {setR(Time, {m(99), t}), log({Time})}},
        {6, {set(Size, {groupedT}), set(Done, {groupedT}), log({Done})}},
        {7, {setR(Info, {t, files(101, 100)}), log({Info})}},
        {8, {setR(Done, {m(102), t, m(103)}), log({Done})}},
        {9, {set(Line, {m(104), t})}},
        {10, {set(Line, {Line, s(" ["), t, s("]")})}},
        {11, {set(Line, {Line, s(":"), t, s(" ... ")}), log({Line})}},
        {12, {set(Line, {Line, m(105)}), relog({Line})}},
        {13, {set(Line, {Line, m(106)}), relog({Line})}},
        {14, {log({m(107), t})}},
        {15, {set(Line, {m(108), Q, t})}},
        {16, {set(Line, {Line, Q, m(384), t, s(" ")}), log({Line})}},
        {17, {set(Line, {m(109), t})}},
        {18, {set(Line, {Line, s("("), t, s(")")}), log({Line})}},
        {19, {set(Line, {m(109), t})}},
        {20, {set(Line, {Line, s("("), t, s(")")}), log({Line})}},
        {21, {set(Line, {m(110), Q, t})}},
        {22, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {23, {set(Line, {m(111), Q, t})}},
        {24, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {25, {set(Line, {m(112), t})}},
        {26, {set(Line, {Line, s(":"), t, s("... ")}), log({Line})}},
        {27, {log({s("--> "), t})}},
        {28, {log({m(113)})}},
        {29, {set(Line, {m(114), Q, t})}},
        {30, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {31, {set(Line, {m(114), Q, t})}},
        {32, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {33, {set(Line, {m(114), Q, t})}},
        {34, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {35, {set(Line, {m(114), Q, t})}},
        {36, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {37, {log({m(115)})}},
        {38, {set(Line, {m(114), Q, t})}},
        {39, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {40, {log({m(116)})}},
        {41, {set(Line, {m(117), t, s("...")}), log({Line})}},
        {42, {log({m(118), t})}},
        {43, {set(Line, {Line, m(119)}), relog({Line})}},
        {44, {set(Line, {t, m(120)})}},
        {45, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {46, {set(Line, {m(121), t})}},
        {47, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {48, {log({m(122)})}},
        {49, {log({m(123), t})}},
        {50, {log({m(124)})}},
        {51, {log({m(125), t})}},
        {52, {log({m(124)})}},
        {53, {log({m(126)})}},
        {54, {set(Line, {m(127), t})}},
        {55, {set(Line, {Line, s(":"), t, s(" ")}), log({Line})}},
        {56, {log({m(128), t})}},
        {57, {set(Line, {t, m(129)}), log({Line})}},
        {58, {log({m(130)})}},
        {59, {log({m(131), t, m(132)})}},
        {60, {set(Line, {t})}},
        {61, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {62, {set(Line, {Line, m(133), t, s(" ")}), call(effect::statusFlags)}},
        {63, {set(Line, {Line, s("- "), t, s(" ")}), relog({Line})}},
        {64, {set(Line, {t})}},
        {65, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {66, {set(Line, {m(134), t})}},
        {67, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {68, {log({m(135), t})}},
        {69, {call(effect::resumeOffset)}},
        {70, {log({m(136), t})}},
        {71, {setR(Type, {t}), call(effect::parentType), log({m(137), t})}},
        {72, {set(Line, {s(" "), t})}},
        {73, {set(Line, {Line, s(" : "), t, s(" ")}), log({Line})}},
        {74, {set(Line, {m(138), t}), set(Line, {Line, s(" "), Q, t, Q, m(385)}), log({Line})}},
        {75, {log({m(139), t}), call(effect::resetByteCounters)}},
        {76, {setR(Url, {t}), log({m(140), t}), call(effect::resetByteCounters)}},
        {77, {setR(Done, {t}), setR(Size, {t}), setR(Speed, {t}), setR(Time, {t})}},
        {78, {setR(Info, {m(141), t}), call(effect::savedFileAlways), log({m(141), t})}},
        {79, {set(Line, {m(142), t})}},
        {80, {set(Line, {Line, s(" ("), t, s(")")}), log({Line})}},
        {81, {log({m(143), t})}},
        {82, {log({m(144), t, m(145)})}},
        {83, {set(Line, {s(" "), t})}},
        {87, {log({m(146), Q, t, Q, m(386)})}},
        {88, {log({m(147), t, m(148)})}},
        {89, {log({m(149), t})}},
        {90, {set(Line, {s(" "), t})}},
        {91, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {92, {setR(Time, {m(99), t}), log({Time})}},
        {93, {call(effect::localizeText), setR(Speed, {t}), log({m(150), t})}},
        {94, {log({m(151), t})}},
        {95, {set(Done, {s("["), t})}},
        {96, {setR(Done, {Done, s("/"), t, s("]")}), log({Done, m(152)}), call(effect::gaugeTextWhenShown)}},
        {97, {setR(Url, {t, m(153)})}},
        {98, {setR(Info, {t, files(155, 154)}), log({Info})}},
        {99, {log({s("/ FTP-ADD / "), t})}},
        {100, {log({m(156)})}},
        {101, {log({m(157)})}},
        {102, {log({m(158)})}},
        {103, {call(effect::totalLength), setR(Size, {lengthT})}},
        {104, {log({m(159)})}},
        {105, {log({m(160)})}},
        {106, {log({m(161)})}},
        {107, {log({m(162), t})}},
        {108, {setR(Info, {m(163)}), log({Info})}},
        {109, {setR(Info, {m(164)}), log({Info})}},
        {110, {log({m(165)})}},
        {111, {setR(Info, {m(166)}), log({Info})}},
        {112, {setR(Info, {m(167)}), log({Info})}},
        {113, {setR(Info, {m(168)}), log({Info})}},
        {114, {set(Line, {s("==> SYST ... ")}), log({Line})}},
        {115, {log({m(163), t})}},
        {116, {log({m(169), t})}},
        {117, {set(Line, {Line, m(170)}), relog({Line})}},
        {118, {set(Line, {s("==> PWD ... ")}), log({Line})}},
        {119, {log({m(163), t})}},
        {120, {set(Line, {Line, m(171)}), relog({Line})}},
        {121, {set(Line, {s("==> TYPE "), t, s(" ... ")}), log({Line})}},
        {122, {log({m(163), t})}},
        {123, {log({m(165), t})}},
        {124, {set(Line, {Line, m(172), Q, t, Q, m(387)})}},
        {125, {set(Line, {Line, m(173)}), relog({Line})}},
        {126, {log({m(174), t})}},
        {127, {set(Line, {s("==> CWD "), t, s(" ... ")}), log({Line})}},
        {128, {log({m(163), t})}},
        {129, {log({m(165), t})}},
        {130, {set(Line, {Line, m(175), Q, t, Q})}},
        {131, {set(Line, {Line, m(176)}), relog({Line})}},
        {132, {log({m(177), t})}},
        {133, {set(Line, {s("==> SIZE "), t, s(" ... ")}), log({Line})}},
        {134, {log({m(163), t})}},
        {135, {set(Line, {Line, m(178)}), relog({Line})}},
        {136, {set(Line, {s("==> PASV ... ")}), relog({Line})}},
        {137, {log({m(163), t})}},
        {138, {log({m(165), t})}},
        {139, {log({m(179), t})}},
        {140, {log({m(180), t})}},
        {141, {set(Line, {Line, m(181), t, s(":")})}},
        {142, {set(Line, {Line, s(" "), t, s(":")})}},
        {143, {set(Line, {Line, s(" "), t, s(" ")}), relog({Line})}},
        {144, {set(Line, {Line, m(182)}), relog({Line})}},
        {145, {set(Line, {s("==> PORT ... ")}), relog({Line})}},
        {146, {log({m(163), t})}},
        {147, {log({m(165), t})}},
        {148, {set(Line, {Line, m(183), t, s(" ")}), relog({Line})}},
        {149, {set(Line, {Line, m(184), t, s(" ")}), relog({Line})}},
        {150, {set(Line, {Line, m(182)}), relog({Line})}},
        {151, {set(Line, {s("==> REST "), t, s(" ... ")}), log({Line})}},
        {152, {log({m(163), t})}},
        {153, {log({m(165), t})}},
        {155, {set(Line, {Line, m(185), Q, t, Q}), relog({Line})}},
        {156, {log({m(186), t})}},
        {157, {set(Line, {Line, m(187)}), relog({Line})}},
        {158, {set(Line, {s("==> RETR "), t, s(" ... ")}), log({Line})}},
        {159, {log({m(163), t})}},
        {160, {log({m(165), t})}},
        {161, {set(Line, {Line, m(188), Q, t, Q}), relog({Line})}},
        {162, {set(Line, {Line, m(189)}), relog({Line})}},
        {163, {set(Line, {s("==> LIST ... ")}), relog({Line})}},
        {164, {log({m(163), t})}},
        {165, {log({m(165), t})}},
        {166, {log({m(188), t})}},
        {167, {set(Line, {Line, m(190)}), relog({Line})}},
        {168, {log({m(191), t})}},
        {169, {set(Line, {t, s(":")})}},
        {170, {setR(Line, {Line, s(" "), t}), log({Line})}},
        {173, {setR(Size, {lengthT})}},
        {179, {setR(Speed, {t})}},
        {182, {setR(Speed, {t})}},
        {185, {setR(Speed, {t})}},
        {190, {log({m(138), Q, t, Q, m(385)})}},
        {191, {log({m(139), t})}},
        {192, {setR(Url, {t}), log({m(140), t})}},
        {194, {setR(Info, {m(141), t}), call(effect::savedFileWhenShown), log({Info})}},
        {195, {setR(Time, {m(99), t}), log({Time})}},
        {196, {setR(Speed, {t})}},
        {198, {setR(Done, {lengthT})}},
        {199, {setR(Time, {m(99), t}), log({Time})}},
        {200, {setR(Url, {t, m(153)})}},
        {201, {setR(Done, {t})}},
        {203, {setR(Info, {t, files(192, 154)}), log({Info})}},
        {204, {log({m(96), t})}},
        {205, {log({m(97), t})}},
        {206, {log({m(97), t})}},
        {207, {log({m(193), t})}},
        {208, {log({m(194), Q, t, Q, m(388)})}},
        {209, {log({m(195), Q, t, Q, m(389)})}},
        {210, {log({m(196), t, m(197)})}},
        {211, {log({m(198)})}},
        {217, {log({m(199), Q, t, Q})}},
        {218, {log({m(200), Q, t, Q})}},
        {219, {log({t, m(201)})}},
        {220, {log({t, m(202)})}},
        {221, {log({m(203), Q, t, Q, m(390)})}},
        {222, {log({m(204), Q, t, Q})}},
        {223, {set(Line, {t, s(":")})}},
        {224, {setR(Line, {Line, s(" "), t}), log({Line})}},
        {225, {log({m(205), Q, t, Q})}},
        {226, {log({m(206), Q, t, Q})}},
        {228, {log({m(206), Q, t, Q})}},
        {229, {setR(Time, {m(99), t}), log({Time})}},
        {230, {setR(Speed, {t})}},
        {232, {setR(Done, {lengthT})}},
        {233, {setR(Url, {t, m(153)})}},
        {234, {setR(Info, {t, files(192, 154)}), log({Info})}},
        {236, {setR(Time, {m(99), t}), log({Time})}},
        {239, {setR(Speed, {t})}},
        {241, {set(Done, {s("["), t})}},
        {242, {setR(Done, {Done, s("/"), t, s("]")})}},
        {243, {setR(Url, {t, m(153)})}},
        {244, {setR(Info, {t, files(192, 154)}), log({Info})}},
        {267, {log({m(96), t})}},
        {268, {log({m(207), Q, t, Q, m(391)})}},
        {269, {log({m(97), t})}},
        {270, {log({m(208), t, m(209)})}},
        {274, {log({m(210)})}},
        {275, {set(Line, {t, s(":")})}},
        {276, {setR(Line, {Line, s("."), t}), log({Line})}},
        {277, {log({m(211)})}},
        {278, {set(Line, {m(212), t})}},
        {279, {setR(Line, {Line, s("."), t}), log({Line})}},
        {280, {log({m(213), t, m(214)})}},
        {281, {set(Line, {t, s(":")})}},
        {282, {setR(Line, {Line, s(" "), t}), log({Line})}},
        {283, {log({s(" "), t, m(215)})}},
        {284, {log({s(" "), t, m(216)})}},
        {285, {log({m(96), t})}},
        {286, {log({m(97), t})}},
        {287, {setR(Done, {m(217)}), setR(Size, {m(217)}), setR(Speed, {m(217)}), setR(Time, {m(217)}), log({m(217)})}},
        {288, {setR(Done, {m(218)}), setR(Size, {m(218)}), setR(Speed, {m(218)}), setR(Time, {m(218)}), log({m(218)})}},
        {315, {set(Done, {s("("), t, s("%)")}), call(effect::percentage)}},
        {316, {call(effect::byteCount)}},
        {317, {call(effect::speedValue)}},
        {318, {setR(Speed, {Speed, s(" "), t}), call(effect::parentSpeed)}},
        {319, {set(Time, {t, m(219)})}},
        {320, {set(Time, {Time, t, m(220)})}},
        {321, {setR(Time, {Time, t, m(221)})}},
        {322, {set(Time, {t, m(220)})}},
        {323, {setR(Time, {Time, t, m(221)})}},
        {901, {call(effect::markFailed), log({m(222)}), setR(Info, {m(223)})}},
        {902, {log({m(224)})}},
        {903, {call(effect::fileNote)}},
        {998, {call(effect::finishFailed), setR(Info, {m(225)}), log({m(225)}), call(effect::runFailureCommand)}},
        {999, {call(effect::finishSucceeded), setR(Info, {m(226)}), log({m(226)}), call(effect::afterSuccess)}},
    };
}

constexpr std::int32_t kHighestKind = 999;

}  // namespace

const std::vector<KindEffect>& kindEffects() {
    static const std::vector<KindEffect> table = buildTable();
    return table;
}

const KindEffect* findKindEffect(std::int32_t kind) {
    static const auto byKind = [] {
        std::array<const KindEffect*, kHighestKind + 1> index{};
        for (const KindEffect& effect : kindEffects()) index[effect.kind] = &effect;
        return index;
    }();
    if (kind < 0 || kind > kHighestKind) return nullptr;
    return byKind[kind];
}

}  // namespace pullvex
