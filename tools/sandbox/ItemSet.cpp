#include "ItemSet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vendrix::sandbox {

namespace {

// splitmix64: the same numbers on every platform and library, unlike the
// standard distributions.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t Below(std::size_t n) { return static_cast<std::uint32_t>(Next() % n); }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    bool Chance(double p) { return Unit() < p; }
    template <class T, std::size_t N> T Pick(const std::array<T, N>& from) {
        return from[Below(N)];
    }

private:
    std::uint64_t FState;
};

constexpr std::array<std::string_view, 14> kPrefixes = {
    "2026新款", "正品", "特价", "热卖", "官方正品", "清仓特惠", "限时折扣",
    "爆款",     "新品", "原创", "品牌", "外贸",     "精品",     "春夏新款"};
constexpr std::array<std::string_view, 16> kStyles = {
    "韩版", "欧美", "日系", "复古",   "简约", "时尚", "百搭", "潮流",
    "经典", "休闲", "商务", "小清新", "大气", "精致", "高档", "实用"};
constexpr std::array<std::string_view, 12> kTails = {
    "包邮",     "正品保证", "送礼佳品", "促销",     "特惠",     "现货",
    "一件代发", "假一赔十", "厂家直销", "买一送一", "七天退换", "皇冠信誉"};
constexpr std::array<std::string_view, 16> kNickHeads = {
    "小", "大", "阿", "美", "乐", "悠", "蓝", "金", "淘", "甜", "酷", "萌", "云", "星", "木", "米"};
constexpr std::array<std::string_view, 16> kNickBodies = {
    "鱼", "米", "猫", "兔", "熊", "桃", "花", "叶", "果", "贝", "糖", "雪", "风", "豆", "莓", "橙"};
constexpr std::array<std::string_view, 12> kNickTails = {"的小店", "精品屋", "家",   "工作室",
                                                         "百货",   "专卖",   "小铺", "优品",
                                                         "严选",   "生活馆", "数码", "坊"};
constexpr std::array<std::string_view, 10> kMallTails = {"旗舰店", "官方旗舰店", "专营店", "专卖店",
                                                         "旗舰店", "官方店",     "旗舰店", "专营店",
                                                         "直营店", "旗舰店"};
constexpr std::array<std::int64_t, 6> kPostFees = {0, 500, 800, 1000, 1200, 2000};

constexpr std::int64_t kListStart = 1790000000; // early 2026

// The usual price in yuan of each group below the top level of the catalogue;
// a leaf's level lies within half and twice its group's.
constexpr std::pair<std::string_view, double> kGroupLevels[] = {
    {"女装/女士精品", 150},
    {"男装", 180},
    {"女鞋", 160},
    {"男鞋", 220},
    {"箱包皮具/热销女包/男包", 200},
    {"服饰配件/皮带/帽子/围巾", 60},
    {"女士内衣/男士内衣/家居服", 70},
    {"运动服/休闲服装", 160},
    {"运动鞋new", 300},
    {"手机", 1800},
    {"笔记本电脑", 5000},
    {"平板电脑/MID", 1500},
    {"电脑硬件/台式整机/网络设备", 600},
    {"数码相机/单反相机/摄像机", 2500},
    {"闪存卡/U盘/存储/移动硬盘", 80},
    {"3C数码配件", 40},
    {"MP3/MP4/iPod/录音笔", 200},
    {"影音电器", 1500},
    {"厨房电器", 300},
    {"生活电器", 400},
    {"大家电", 2800},
    {"办公设备/耗材/相关服务", 600},
    {"电子词典/电纸书/文化用品", 60},
    {"住宅家具", 1200},
    {"床上用品", 200},
    {"居家布艺", 120},
    {"家居饰品", 80},
    {"收纳整理", 40},
    {"厨房/烹饪用具", 100},
    {"餐饮具", 40},
    {"家庭/个人清洁工具", 30},
    {"五金/工具", 80},
    {"电子/电工", 50},
    {"基础建材", 150},
    {"奶粉/辅食/营养品/零食", 180},
    {"尿片/洗护/喂哺/推车床", 120},
    {"孕妇装/孕产妇用品/营养", 120},
    {"玩具/童车/益智/积木/模型", 100},
    {"零食/坚果/特产", 40},
    {"粮油米面/南北干货/调味品", 50},
    {"茶/咖啡/冲饮", 120},
    {"水产肉类/新鲜蔬果/熟食", 80},
    {"宠物/宠物食品及用品", 80},
    {"美容护肤/美体/精油", 160},
    {"彩妆/香水/美妆工具", 120},
    {"美发护发/假发", 60},
    {"洗护清洁剂/卫生巾/纸/香薰", 40},
    {"个人护理/保健/按摩器材", 300},
    {"保健食品/膳食营养补充食品", 150},
    {"运动/瑜伽/健身/球迷用品", 150},
    {"户外/登山/野营/旅行用品", 250},
    {"自行车/骑行装备/零配件", 600},
    {"汽车/用品/配件/改装", 150},
    {"摩托车/装备/配件", 800},
    {"乐器/吉他/钢琴/配件", 900},
    {"书籍/杂志/报纸", 40},
    {"音乐/影视/明星/音像", 60},
    {"模玩/动漫/周边/cos/桌游", 200},
    {"饰品/流行首饰/时尚饰品新", 50},
    {"珠宝/钻石/翡翠/黄金", 2500},
    {"手表", 900},
    {"眼镜/烟具", 150},
    {"古董/邮币/字画/收藏", 500},
    {"鲜花速递/花卉仿真/绿植园艺", 80},
    {"农机/农具/农膜", 300},
    {"个性定制/设计服务/DIY", 60},
    {"网络游戏点卡", 50},
    {"网游装备/游戏币/帐号/代练", 100},
    {"移动/联通/电信充值中心", 50},
    {"腾讯QQ专区", 20},
    {"电玩/配件/游戏/攻略", 800},
    {"本地化生活服务", 150},
    {"教育培训", 800},
    {"网店/网络服务/软件", 200},
    {"房产/租房/新房/二手房/委托服务", 2000},
    {"旅游路线/商品/服务", 2000},
    {"特价酒店/特色客栈/公寓旅馆", 400},
    {"景点门票/演艺演出/周边游", 200},
    {"餐饮美食卡券", 100},
    {"购物提货券", 200},
    {"其他", 50},
};
// A catalogue of another's making: levels spread evenly on a log scale.
constexpr double kLowestLevel = 20, kHighestLevel = 1000;
// Items spread around their category's level (log-normal), a few of them
// suspiciously cheap.
constexpr double kPriceSpread = 0.4;
constexpr double kCheapShare = 0.03;
constexpr double kCheapLeast = 0.05, kCheapMost = 0.25; // of the level

// Bags are what the window searches for at start-up, so they are given more items.
constexpr std::string_view kBagMark = "包";
constexpr int kBagWeight = 5;

struct TSeller {
    std::string Nick;
    std::uint16_t City = 0;
    std::int32_t Score = 1;
    bool Mall = false;
    bool WwOnline = false;
};

// A leaf's own shops: one or two sellers of the pool hold a share of its
// items, as in a real market (a shop with thirty phone cases), so that a
// market's table by seller has a few big ones.
constexpr double kHouseShare = 0.3;           // of a leaf's items
constexpr double kTwoHouses = 0.5;            // of the leaves, with a second shop
constexpr double kSecondHouseShare = 1.0 / 3; // of the house share, for the second

// Items that are genuine without being a mall's.
constexpr double kGenuineShare = 0.2;

// FNV-1a: a category's level follows from its id alone.
std::uint64_t Hash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

double UnitOfHash(std::uint64_t n) {
    return static_cast<double>(n >> 11) * 0x1.0p-53;
}

// A price in yuan as the platform shows it: whole yuan from 100 on, else
// in dimes, never below one yuan.
std::int64_t PriceCents(double yuan) {
    return yuan >= 100 ? static_cast<std::int64_t>(yuan) * 100
                       : std::max<std::int64_t>(100, static_cast<std::int64_t>(yuan * 10) * 10);
}

std::string_view LastSegment(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

} // namespace

const std::vector<TCity>& Cities() {
    static const std::vector<TCity> cities = {
        {"北京", "北京"}, {"上海", "上海"},   {"杭州", "浙江"},     {"广州", "广东"},
        {"深圳", "广东"}, {"珠海", "广东"},   {"南京", "江苏"},     {"武汉", "湖北"},
        {"天津", "天津"}, {"成都", "四川"},   {"哈尔滨", "黑龙江"}, {"重庆", "重庆"},
        {"宁波", "浙江"}, {"无锡", "江苏"},   {"济南", "山东"},     {"苏州", "江苏"},
        {"温州", "浙江"}, {"青岛", "山东"},   {"沈阳", "辽宁"},     {"福州", "福建"},
        {"西安", "陕西"}, {"长沙", "湖南"},   {"合肥", "安徽"},     {"南宁", "广西"},
        {"南昌", "江西"}, {"郑州", "河南"},   {"厦门", "福建"},     {"大连", "辽宁"},
        {"常州", "江苏"}, {"石家庄", "河北"}, {"东莞", "广东"},     {"兰州", "甘肃"},
        {"贵阳", "贵州"}, {"海口", "海南"},   {"长春", "吉林"},     {"呼和浩特", "内蒙古"},
        {"银川", "宁夏"}, {"西宁", "青海"},   {"太原", "山西"},     {"乌鲁木齐", "新疆"},
        {"拉萨", "西藏"}, {"昆明", "云南"},   {"香港", "香港"},     {"澳门", "澳门"},
        {"台北", "台湾"}, {"海外", "海外"},
    };
    return cities;
}

std::string_view StuffName(EStuff stuff) {
    switch (stuff) {
    case EStuff::New:
        return "new";
    case EStuff::Second:
        return "second";
    case EStuff::Unused:
        return "unused";
    }
    return {};
}

std::optional<EOrder> OrderFromName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, EOrder>, kOrderCount> kNames = {{
        {"", EOrder::None},
        {"price:asc", EOrder::PriceAsc},
        {"price:desc", EOrder::PriceDesc},
        {"seller_credit:desc", EOrder::CreditDesc},
        {"volume:desc", EOrder::VolumeDesc},
        {"delist_time:asc", EOrder::DelistAsc},
        {"list_time:asc", EOrder::ListAsc},
        {"list_time:desc", EOrder::ListDesc},
    }};
    for (const auto& [text, order] : kNames)
        if (text == name)
            return order;
    return std::nullopt;
}

std::string FormatCents(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::string fraction = std::to_string(magnitude % 100);
    if (fraction.size() < 2)
        fraction.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

TItemSet::TItemSet(const catalog::TCategoryList& records, std::size_t count, std::uint64_t seed) {
    BuildCategories(records);
    Generate(count, seed);
    BuildOrders();
}

void TItemSet::BuildCategories(const catalog::TCategoryList& records) {
    for (const auto& rec : records) {
        if (rec.Id.empty() || FCategoryById.contains(rec.Id))
            continue;
        FCategoryById.emplace(rec.Id, static_cast<std::uint32_t>(FCategories.size()));
        FCategories.push_back({rec.Id, rec.Name});
    }
    std::vector<std::vector<std::uint32_t>> children(FCategories.size());
    std::vector<std::uint32_t> roots;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto self = FCategoryById.find(records[i].Id);
        if (self == FCategoryById.end() || FCategories[self->second].Parent != -1)
            continue;
        const auto parent = FCategoryById.find(records[i].ParentId);
        // A parent that is unknown, or the line itself, makes a root.
        if (parent == FCategoryById.end() || parent->second == self->second) {
            roots.push_back(self->second);
        } else {
            FCategories[self->second].Parent = static_cast<int>(parent->second);
            FCategories[parent->second].Leaf = false;
            children[parent->second].push_back(self->second);
        }
    }
    // Depth-first positions, so "this category or below" is one range test.
    // Iterative, and cycles in a broken catalogue are cut by the visited marks.
    std::vector<bool> visited(FCategories.size());
    std::uint32_t next = 0;
    const auto visit = [&](std::uint32_t index) {
        std::vector<std::pair<std::uint32_t, std::size_t>> stack{{index, 0}};
        visited[index] = true;
        FCategories[index].First = next++;
        while (!stack.empty()) {
            auto& [node, child] = stack.back();
            if (child < children[node].size()) {
                const std::uint32_t c = children[node][child++];
                if (!visited[c]) {
                    visited[c] = true;
                    FCategories[c].First = next++;
                    stack.emplace_back(c, 0);
                }
            } else {
                FCategories[node].End = next;
                stack.pop_back();
            }
        }
    };
    for (std::uint32_t root : roots)
        visit(root);
    for (std::uint32_t i = 0; i < FCategories.size(); ++i)
        if (!visited[i]) { // only inside a parent cycle
            FCategories[i].Parent = -1;
            visit(i);
        }
}

namespace {

// Each leaf's price level in yuan: its group's usual price (the group below
// the top level), moved by a factor of its own between 1/2 and 2.
std::vector<double> PriceLevels(const std::vector<TCategory>& categories) {
    std::vector<double> levels(categories.size());
    for (std::size_t i = 0; i < categories.size(); ++i) {
        std::size_t group = i;
        for (int hops = 0;
             hops < 64 && categories[group].Parent != -1 &&
             categories[static_cast<std::size_t>(categories[group].Parent)].Parent != -1;
             ++hops)
            group = static_cast<std::size_t>(categories[group].Parent);
        const std::uint64_t dice = Hash(categories[i].Id);
        double level = 0;
        for (const auto& [name, yuan] : kGroupLevels)
            if (name == categories[group].Name)
                level = yuan;
        if (level == 0)
            level = kLowestLevel *
                    std::pow(kHighestLevel / kLowestLevel, UnitOfHash(Hash(categories[group].Id)));
        levels[i] = level * std::pow(2.0, 2 * UnitOfHash(dice) - 1);
    }
    return levels;
}

// A price around `level`: log-normal, or for a few a small fraction of it.
std::int64_t PriceAround(double level, std::uint64_t seed, std::uint64_t item) {
    TRandom dice(seed ^ 0x9B1CE5ull ^ (item * 0xC2B2AE3D27D4EB4Full));
    if (dice.Chance(kCheapShare))
        return PriceCents(level * (kCheapLeast + (kCheapMost - kCheapLeast) * dice.Unit()));
    // Box-Muller, cut at three deviations so that no price runs away.
    const double u = std::max(dice.Unit(), 0x1.0p-53);
    const double z = std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * dice.Unit());
    return PriceCents(level * std::exp(kPriceSpread * std::clamp(z, -3.0, 3.0)));
}

// The house sellers of a leaf, indexes into the seller pool; Second is
// First for a leaf with one.
struct THouses {
    std::uint32_t First = 0;
    std::uint32_t Second = 0;
};

// They follow from the category's id and the seed alone.
THouses HousesOf(std::string_view id, std::uint64_t seed, std::size_t pool) {
    TRandom dice(Hash(id) ^ (seed * 0xD6E8FEB86659FD93ull));
    THouses houses;
    houses.First = dice.Below(pool);
    houses.Second = houses.First;
    if (pool > 1 && dice.Chance(kTwoHouses))
        houses.Second =
            static_cast<std::uint32_t>((houses.First + 1 + dice.Below(pool - 1)) % pool);
    return houses;
}

// The dice of item `item` that give it to its leaf's house seller, like the
// price's: of its own, so that the set's draws stay what they were.
TRandom HouseDice(std::uint64_t seed, std::uint64_t item) {
    return TRandom(seed ^ 0x40D5E5ull ^ (item * 0xA0761D6478BD642Full));
}

} // namespace

void TItemSet::Generate(std::size_t count, std::uint64_t seed) {
    TRandom random(seed);
    const std::vector<double> levels = PriceLevels(FCategories);

    // Leaves under a group get items; a bag category counts several times.
    std::vector<std::uint32_t> slots;
    for (std::uint32_t i = 0; i < FCategories.size(); ++i) {
        if (!FCategories[i].Leaf || FCategories[i].Parent == -1)
            continue;
        const bool bag = FCategories[i].Name.find(kBagMark) != std::string::npos;
        for (int w = 0; w < (bag ? kBagWeight : 1); ++w)
            slots.push_back(i);
    }
    if (slots.empty() && count > 0)
        throw std::runtime_error("the catalogue has no category below a group");

    std::vector<TSeller> sellers(std::max<std::size_t>(count / 30, 1));
    for (std::size_t i = 0; i < sellers.size(); ++i) {
        TSeller& s = sellers[i];
        s.Mall = random.Chance(0.25);
        s.Nick = std::string(random.Pick(kNickHeads)) + std::string(random.Pick(kNickBodies)) +
                 std::string(s.Mall ? random.Pick(kMallTails) : random.Pick(kNickTails));
        if (!s.Mall && random.Chance(0.4))
            s.Nick += std::to_string(random.Below(900) + 100);
        s.City = static_cast<std::uint16_t>(random.Below(Cities().size()));
        s.Score = static_cast<std::int32_t>(random.Below(20) + 1);
        s.WwOnline = random.Chance(0.6);
    }

    std::vector<THouses> houses(FCategories.size());
    for (std::size_t c = 0; c < FCategories.size(); ++c)
        houses[c] = HousesOf(FCategories[c].Id, seed, sellers.size());

    FItems.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TItem item;
        item.Iid = std::to_string(520000000000ull + i * 17 + random.Below(17));
        item.Category = slots[random.Below(slots.size())];
        item.Position = FCategories[item.Category].First;
        // Every item draws a seller from the pool; a share of each leaf's
        // then goes to its house sellers, by dice of their own.
        const TSeller& drawn = sellers[random.Below(sellers.size())];
        TRandom houseDice = HouseDice(seed, i);
        const double toHouse = houseDice.Unit();
        const THouses& house = houses[item.Category];
        const TSeller& seller =
            toHouse >= kHouseShare
                ? drawn
                : sellers[toHouse < kHouseShare * kSecondHouseShare ? house.Second : house.First];
        item.Nick = seller.Nick;
        item.City = seller.City;
        item.Score = seller.Score;
        item.Mall = seller.Mall;
        item.WwOnline = seller.WwOnline;

        const std::string_view name = LastSegment(FCategories[item.Category].Name);
        const bool bag = name.find(kBagMark) != std::string_view::npos;
        item.Title = std::string(random.Pick(kPrefixes)) + std::string(random.Pick(kStyles));
        if (random.Chance(0.5))
            item.Title += random.Pick(kStyles);
        if (bag && random.Chance(0.8))
            item.Title += "包包";
        item.Title += name;
        item.Title += " ";
        item.Title += random.Pick(kTails);

        // The price comes from dice of its own; this draw stays so that the
        // ids, titles and sellers after it stay what they were.
        random.Next();
        item.PriceCents = PriceAround(levels[item.Category], seed, i);
        item.PostFeeCents = random.Chance(0.4) ? 0 : kPostFees[random.Below(kPostFees.size())];
        item.Volume = static_cast<std::int32_t>(std::pow(random.Unit(), 3) * 5000);
        item.ListTime = kListStart + random.Below(30 * 86400);
        item.DelistTime = item.ListTime + (random.Chance(0.5) ? 7 : 14) * 86400;
        const double stuff = random.Unit();
        item.Stuff = stuff < 0.75 ? EStuff::New : (stuff < 0.9 ? EStuff::Second : EStuff::Unused);
        item.Cod = random.Chance(0.2);
        item.OneStation = random.Chance(0.1);
        item.Prepay = random.Chance(0.6);
        item.PromotedService = random.Chance(0.5);
        // Drawn from the set's dice only when the drawn seller is not a
        // mall, as always, so that the next items' draws stay what they
        // were; otherwise from the house dice (it matters for an item that
        // went from a mall to a house that is not one).
        const bool genuine =
            drawn.Mall ? houseDice.Chance(kGenuineShare) : random.Chance(kGenuineShare);
        item.GenuineSecurity = item.Mall || genuine;
        FItemByIid.emplace(item.Iid, static_cast<std::uint32_t>(FItems.size()));
        FItems.push_back(std::move(item));
    }
}

void TItemSet::BuildOrders() {
    std::vector<std::uint32_t> all(FItems.size());
    for (std::uint32_t i = 0; i < all.size(); ++i)
        all[i] = i; // iids rise with the index
    const auto by = [&](auto key) {
        std::vector<std::uint32_t> sorted = all;
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
            return key(FItems[a]) < key(FItems[b]);
        });
        return sorted;
    };
    FSorted[static_cast<std::size_t>(EOrder::None)] = all;
    FSorted[static_cast<std::size_t>(EOrder::PriceAsc)] =
        by([](const TItem& i) { return i.PriceCents; });
    FSorted[static_cast<std::size_t>(EOrder::PriceDesc)] =
        by([](const TItem& i) { return -i.PriceCents; });
    FSorted[static_cast<std::size_t>(EOrder::CreditDesc)] =
        by([](const TItem& i) { return -i.Score; });
    FSorted[static_cast<std::size_t>(EOrder::VolumeDesc)] =
        by([](const TItem& i) { return -i.Volume; });
    FSorted[static_cast<std::size_t>(EOrder::DelistAsc)] =
        by([](const TItem& i) { return i.DelistTime; });
    FSorted[static_cast<std::size_t>(EOrder::ListAsc)] =
        by([](const TItem& i) { return i.ListTime; });
    FSorted[static_cast<std::size_t>(EOrder::ListDesc)] =
        by([](const TItem& i) { return -i.ListTime; });
}

namespace {

// One number from several, the same everywhere: the drift's dice.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    TRandom random(a ^ (b * 0x9E3779B97F4A7C15ull) ^ (c * 0xC2B2AE3D27D4EB4Full));
    random.Next();
    return random.Next();
}

double UnitOf(std::uint64_t n) {
    return static_cast<double>(n >> 11) * 0x1.0p-53;
}

std::uint64_t IidNumber(const std::string& iid) {
    std::uint64_t n = 0;
    for (char c : iid)
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

// The price of an item of first price `cents` at `step`: the step at which it
// last changed (a quarter of the steps change it) decides the factor.
std::int64_t DriftedPrice(std::int64_t cents, std::uint64_t seed, std::uint64_t id,
                          std::uint64_t step) {
    std::uint64_t changed = step;
    for (int back = 0; changed > 0 && back < 64; ++back, --changed)
        if (UnitOf(Mix(seed, id, changed)) < 0.25)
            break;
    if (changed == 0)
        return cents;
    const double factor = 0.75 + 0.40 * UnitOf(Mix(seed ^ 0x5EED, id, changed));
    const std::int64_t moved = static_cast<std::int64_t>(static_cast<double>(cents) * factor);
    // Whole yuan above 100, like the first prices.
    return std::max<std::int64_t>(100, moved >= 10000 ? moved / 100 * 100 : moved / 10 * 10);
}

// The step at which a first item goes off sale, 0 for never: a quarter of
// them, spread evenly over the steps 1 to `last`.
std::uint64_t DelistStep(std::uint64_t seed, std::uint64_t id, std::uint64_t last) {
    constexpr double kShare = 0.25;
    const double u = UnitOf(Mix(seed ^ 0x476F6E65, id)); // "Gone"
    return u < kShare ? 1 + static_cast<std::uint64_t>(u / kShare * static_cast<double>(last)) : 0;
}

} // namespace

std::int64_t TItemSet::StepTime(std::uint64_t step) {
    return kListStart + 30 * 86400 + static_cast<std::int64_t>(step) * 3600;
}

TItemSet TItemSet::Drifted(std::uint64_t seed, std::uint64_t step) const {
    TItemSet out;
    out.FCategories = FCategories;
    out.FCategoryById = FCategoryById;
    out.FItems = FItems;
    if (step > 0) {
        for (TItem& item : out.FItems) {
            const std::uint64_t id = IidNumber(item.Iid);
            item.PriceCents = DriftedPrice(item.PriceCents, seed, id, step);
            // Gone items stay in the set: the platform still answers for them by id.
            if (const std::uint64_t gone = DelistStep(seed, id, kLastDelistStep);
                gone != 0 && gone <= step) {
                item.OnSale = false;
                item.DelistTime = StepTime(gone);
            }
        }
        const std::size_t base = FItems.size();
        const std::size_t added = std::min<std::size_t>(base, step * NewItemsPerStep());
        // New ids lie above every first one, so they never meet.
        const std::uint64_t firstNew = 520000000000ull + base * 17 + 1000;
        for (std::size_t j = 0; j < added && base > 0; ++j) {
            const std::uint64_t dice = Mix(seed, 0x4E6577, j); // "New"
            TItem item = FItems[dice % base];
            const std::uint64_t appears = 1 + j / NewItemsPerStep();
            item.Iid = std::to_string(firstNew + j);
            item.PriceCents = DriftedPrice(
                std::max<std::int64_t>(100, item.PriceCents / 10 *
                                                (8 + static_cast<std::int64_t>(dice >> 60) % 4)),
                seed, firstNew + j, step);
            item.Volume = 0;
            item.ListTime = StepTime(appears);
            item.DelistTime = item.ListTime + 7 * 86400;
            out.FItems.push_back(std::move(item));
        }
    }
    out.Index();
    out.BuildOrders();
    return out;
}

void TItemSet::Index() {
    FItemByIid.clear();
    for (std::uint32_t i = 0; i < FItems.size(); ++i)
        FItemByIid.emplace(FItems[i].Iid, i);
}

const TItem* TItemSet::FindItem(std::string_view iid) const {
    const auto it = FItemByIid.find(std::string(iid));
    return it == FItemByIid.end() ? nullptr : &FItems[it->second];
}

std::optional<std::pair<std::uint32_t, std::uint32_t>>
TItemSet::CategoryRange(std::string_view id) const {
    const auto it = FCategoryById.find(std::string(id));
    if (it == FCategoryById.end())
        return std::nullopt;
    const TCategory& c = FCategories[it->second];
    return std::make_pair(c.First, c.End);
}

} // namespace vendrix::sandbox
