/*
 * Defines the search controls' item lists and start indexes as compile-time tables. The mapping
 * turns an item index into the value sent, and a snapshot's defaults come from the start constants
 * and each box's Ticked flag. ECheck values serve as indexes into kCheckBoxes and into a
 * snapshot's tick array, so the enum order, the table order and kCheckCount must stay in step.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vendrix::search {

// The option lists of the search controls, defined once; the window fills its
// drop-down lists and check boxes from these.

// Seller credit levels: item index i sends the level i + 1.
inline constexpr std::array<std::string_view, 20> kCreditItems = {
    "一心",   "两心",   "三心",   "四心",   "五心",   "一钻",   "两钻",
    "三钻",   "四钻",   "五钻",   "一皇冠", "两皇冠", "三皇冠", "四皇冠",
    "五皇冠", "一金冠", "两金冠", "三金冠", "四金冠", "五金冠"};
inline constexpr int kMinCreditStart = 0;
// Index 14 is the fifteenth item, short of the last index 19, so the start range already counts as
// a credit filter.
inline constexpr int kMaxCreditStart = 14;

// Cities and provinces; index 0 means every region and sends nothing.
inline constexpr std::array<std::string_view, 63> kCityItems = {
    "所有地区", "北京", "上海", "杭州",   "广州", "深圳", "珠海", "南京", "武汉",
    "天津",     "成都", "哈尔滨", "重庆", "宁波", "无锡", "济南", "苏州", "温州",
    "青岛",     "沈阳", "福州", "西安",   "长沙", "合肥", "南宁", "南昌", "郑州",
    "厦门",     "大连", "常州", "石家庄", "东莞", "安徽", "福建", "甘肃", "广东",
    "广西",     "贵州", "海南", "河北",   "黑龙江", "河南", "湖北", "湖南", "江苏",
    "江西",     "吉林", "辽宁", "内蒙古", "宁夏", "青海", "山东", "山西", "陕西",
    "四川",     "新疆", "西藏", "云南",   "浙江", "香港", "澳门", "台湾", "海外"};
inline constexpr int kCityStart = 0;

struct TOrderOption {
    std::string_view Item;
    std::string_view Value; // order_by
};
inline constexpr std::array<TOrderOption, 6> kOrderItems = {{
    {"价格从低到高", "price:asc"},
    {"价格从高到低", "price:desc"},
    {"信用从高到低", "seller_credit:desc"},
    {"销量从高到低", "volume:desc"},
    {"下架从先到后", "delist_time:asc"},
    {"默认排序", "list_time:asc"},
}};
// Index 5 is the last item, sending "list_time:asc".
inline constexpr int kOrderStart = 5;

struct TPageSizeOption {
    std::string_view Item;
    std::int32_t Size;
};
inline constexpr std::array<TPageSizeOption, 5> kPageSizeItems = {{
    {"每页20条", 20},
    {"每页40条", 40},
    {"每页80条", 80},
    {"每页120条", 120},
    {"每页200条", 200},
}};
// Index 1 starts at 40 items a page.
inline constexpr int kPageSizeStart = 1;

inline constexpr std::array<std::string_view, 2> kClassItems = {"所有分类", "当前分类"};
// Index 0 searches every category; index 1 sends the selected tree node's id.
inline constexpr int kClassStart = 0;

// The ten check boxes, in the order the mapping applies them.
enum class ECheck {
    Iscod,
    Ismall,
    Onestation,
    Isprepay,
    Proservice,
    Gensecurity,
    Newgoods,
    Secondgoods,
    Unusedgoods,
    WwStatus,
};
// Must equal the number of ECheck enumerators, because the tick arrays are sized by it.
inline constexpr std::size_t kCheckCount = 10;

struct TCheckOption {
    ECheck Check;
    std::string_view Control;
    std::string_view Caption;
    // Several boxes share stuff_status, so only one of new, second or unused is sent: the last
    // ticked in enum order.
    std::string_view Param;
    std::string_view Value; // sent when ticked
    bool Ticked;            // at start
};
inline constexpr std::array<TCheckOption, kCheckCount> kCheckBoxes = {{
    {ECheck::Iscod, "IscodChk", "货到付款", "is_cod", "true", false},
    {ECheck::Ismall, "IsmallChk", "商城商品", "is_mall", "true", false},
    {ECheck::Onestation, "OnestationChk", "淘1站代购", "one_station", "true", false},
    {ECheck::Isprepay, "IsprepayChk", "如实描述", "is_prepay", "true", false},
    {ECheck::Proservice, "ProserviceChk", "七天退换", "promoted_service", "4", false},
    {ECheck::Gensecurity, "GensecurityChk", "正品保障", "genuine_security", "4", false},
    {ECheck::Newgoods, "NewgoodsChk", "全新", "stuff_status", "new", true},
    {ECheck::Secondgoods, "SecondgoodsChk", "二手", "stuff_status", "second", false},
    {ECheck::Unusedgoods, "UnusedgoodsChk", "闲置", "stuff_status", "unused", false},
    {ECheck::WwStatus, "WwStatusChk", "旺旺在线", "ww_status", "true", false},
}};

// Indexes by the enum value, so entry i of kCheckBoxes must hold ECheck i, which is why the table
// is listed in enum order.
inline constexpr const TCheckOption& CheckOption(ECheck check) {
    return kCheckBoxes[static_cast<std::size_t>(check)];
}

} // namespace vendrix::search
