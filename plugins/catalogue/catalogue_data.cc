// catalogue_data.cc — the identities of the built-in signatures, in load order: the generated
// ones sorted by name, then the hand-written ones. Titles, family and technique lists are the
// texts the signatures answer, exactly.
#include "plugins/catalogue/catalogue.h"

namespace zoral::plugins::catalogue {
namespace {

constexpr std::string_view kFamilies0[] = {"Badcall"};
constexpr std::string_view kFamilies2[] = {"BlueShell"};
constexpr std::string_view kFamilies3[] = {"Bpfdoor"};
constexpr std::string_view kFamilies4[] = {"Chaos"};
constexpr std::string_view kFamilies5[] = {"CloudSnooper"};
constexpr std::string_view kFamilies7[] = {"Exaramel"};
constexpr std::string_view kFamilies8[] = {"FakePoC"};
constexpr std::string_view kFamilies9[] = {"Ganiw"};
constexpr std::string_view kFamilies10[] = {"Mayday"};
constexpr std::string_view kFamilies11[] = {"Penquin"};
constexpr std::string_view kFamilies12[] = {"Rathole"};
constexpr std::string_view kFamilies13[] = {"RedXOR"};
constexpr std::string_view kFamilies14[] = {"Rekobee"};
constexpr std::string_view kFamilies15[] = {"RotaJakiro"};
constexpr std::string_view kFamilies16[] = {"SideWalk"};
constexpr std::string_view kFamilies17[] = {"SSHDoor"};
constexpr std::string_view kFamilies18[] = {"SysJoker"};
constexpr std::string_view kFamilies19[] = {"XORDDOS"};
constexpr std::string_view kFamilies20[] = {"GoBruteforcer"};
constexpr std::string_view kFamilies21[] = {"Hinata"};
constexpr std::string_view kFamilies22[] = {"IPStorm"};
constexpr std::string_view kFamilies23[] = {"LemonDuck"};
constexpr std::string_view kFamilies24[] = {"Muhstik"};
constexpr std::string_view kFamilies25[] = {"Panchan"};
constexpr std::string_view kFamilies26[] = {"Perlbot"};
constexpr std::string_view kFamilies27[] = {"Stantino"};
constexpr std::string_view kFamilies28[] = {"Hildegard"};
constexpr std::string_view kFamilies29[] = {"Zerobot"};
constexpr std::string_view kFamilies30[] = {"DataDestruction"};
constexpr std::string_view kFamilies32[] = {"Poseidon"};
constexpr std::string_view kFamilies33[] = {"RHOMBUS"};
constexpr std::string_view kFamilies34[] = {"Evasion"};
constexpr std::string_view kFamilies35[] = {"Evasion"};
constexpr std::string_view kFamilies36[] = {"Evasion"};
constexpr std::string_view kFamilies37[] = {"CVE-2012-1823"};
constexpr std::string_view kFamilies38[] = {"CVE-2015-5602"};
constexpr std::string_view kFamilies39[] = {"CVE-2019-14287"};
constexpr std::string_view kFamilies40[] = {"CVE-2020-15778"};
constexpr std::string_view kFamilies41[] = {"CVE-2021-3156"};
constexpr std::string_view kFamilies42[] = {"CVE-2021-4034"};
constexpr std::string_view kFamilies43[] = {"CVE-2021-4034"};
constexpr std::string_view kFamilies44[] = {"CVE-2021-44228"};
constexpr std::string_view kFamilies45[] = {"CVE-2022-29464"};
constexpr std::string_view kFamilies46[] = {"CVE-2019-9848"};
constexpr std::string_view kFamilies47[] = {"CVE-2023-33246"};
constexpr std::string_view kFamilies48[] = {"CVE-2023-38545"};
constexpr std::string_view kFamilies49[] = {"CVE-2023-38646"};
constexpr std::string_view kFamilies50[] = {"Spring4Shell"};
constexpr std::string_view kMitre51[] = {"T1547/013"};
constexpr std::string_view kFamilies52[] = {"ModifyAuthenticationProcess"};
constexpr std::string_view kMitre62[] = {"T1053/003"};
constexpr std::string_view kFamilies70[] = {"FileIntegrity"};
constexpr std::string_view kFamilies71[] = {"GenericTechniques"};
constexpr std::string_view kFamilies72[] = {"GenericTechniques"};
constexpr std::string_view kFamilies73[] = {"GenericTechniques"};
constexpr std::string_view kFamilies74[] = {"GenericTechniques"};
constexpr std::string_view kFamilies75[] = {"GenericTechniques"};
constexpr std::string_view kFamilies76[] = {"GenericTechniques"};
constexpr std::string_view kFamilies77[] = {"GenericTechniques"};
constexpr std::string_view kFamilies78[] = {"GenericTechniques"};
constexpr std::string_view kMitre78[] = {"T1556/003"};
constexpr std::string_view kFamilies79[] = {"GenericTechniques"};
constexpr std::string_view kFamilies80[] = {"GenericTechniques"};
constexpr std::string_view kFamilies81[] = {"GrubModify"};
constexpr std::string_view kFamilies82[] = {"CobaltStrike"};
constexpr std::string_view kFamilies83[] = {"EncryptionBreaker"};
constexpr std::string_view kFamilies84[] = {"LibProcessHider"};
constexpr std::string_view kFamilies85[] = {"ImpairDefenses"};
constexpr std::string_view kFamilies86[] = {"Espionage"};
constexpr std::string_view kFamilies87[] = {"Espionage"};
constexpr std::string_view kFamilies88[] = {"Lazagne"};
constexpr std::string_view kFamilies89[] = {"Mimipenguin"};
constexpr std::string_view kFamilies90[] = {"Mimipy"};
constexpr std::string_view kFamilies91[] = {"Doppelganger"};
constexpr std::string_view kFamilies92[] = {"EicarTest"};
constexpr std::string_view kFamilies93[] = {"Graboid"};
constexpr std::string_view kFamilies95[] = {"Spring4Shell"};
constexpr std::string_view kFamilies97[] = {"Autom"};
constexpr std::string_view kFamilies99[] = {"Denonia"};
constexpr std::string_view kFamilies101[] = {"bitmonero"};
constexpr std::string_view kFamilies102[] = {"xmrig"};
constexpr std::string_view kFamilies103[] = {"xmrig"};
constexpr std::string_view kFamilies104[] = {"xmrig"};
constexpr std::string_view kFamilies105[] = {"xmrig"};
constexpr std::string_view kFamilies108[] = {"Niub"};
constexpr std::string_view kFamilies109[] = {"OrBit"};
constexpr std::string_view kMitre110[] = {"T1562/004"};
constexpr std::string_view kMitre111[] = {"T1027,T1140", "T1027", "T1140"};
constexpr std::string_view kMitre112[] = {"T1027", "T1027/001"};
constexpr std::string_view kMitre114[] = {"T1027,T1140", "T1027", "T1140"};
constexpr std::string_view kMitre115[] = {"T1059/004"};
constexpr std::string_view kMitre119[] = {"T1087/001"};
constexpr std::string_view kFamilies131[] = {"Fysbis"};
constexpr std::string_view kFamilies132[] = {"Gitpaste12"};
constexpr std::string_view kMitre140[] = {"T1069/001,T1087/001"};
constexpr std::string_view kMitre147[] = {"T1059"};
constexpr std::string_view kMitre166[] = {"T1087/001"};
constexpr std::string_view kFamilies174[] = {"NetworkTools"};
constexpr std::string_view kMitre174[] = {"T1018", "T1016"};
constexpr std::string_view kFamilies175[] = {"CVE-2019-5736"};
constexpr std::string_view kFamilies176[] = {"Akira"};
constexpr std::string_view kFamilies177[] = {"AvosLocker"};
constexpr std::string_view kFamilies178[] = {"BabLock"};
constexpr std::string_view kFamilies179[] = {"Babuk"};
constexpr std::string_view kFamilies180[] = {"Basta"};
constexpr std::string_view kFamilies181[] = {"BlackCat"};
constexpr std::string_view kFamilies182[] = {"BlackSuit"};
constexpr std::string_view kFamilies183[] = {"BlackSuit"};
constexpr std::string_view kFamilies184[] = {"Buhti"};
constexpr std::string_view kFamilies185[] = {"Cerber"};
constexpr std::string_view kFamilies186[] = {"Cheerscrypt"};
constexpr std::string_view kFamilies187[] = {"Clop"};
constexpr std::string_view kFamilies188[] = {"Conti"};
constexpr std::string_view kFamilies189[] = {"Conti"};
constexpr std::string_view kFamilies190[] = {"Cylance"};
constexpr std::string_view kFamilies191[] = {"DarkRadiation"};
constexpr std::string_view kFamilies192[] = {"Darkside"};
constexpr std::string_view kFamilies193[] = {"Erebus"};
constexpr std::string_view kFamilies194[] = {"Esxiargs"};
constexpr std::string_view kFamilies195[] = {"GonnaCry"};
constexpr std::string_view kFamilies196[] = {"GwisinLocker"};
constexpr std::string_view kFamilies197[] = {"HelloKitty"};
constexpr std::string_view kFamilies198[] = {"IceFire"};
constexpr std::string_view kFamilies199[] = {"Lilocked"};
constexpr std::string_view kFamilies200[] = {"Lockbit"};
constexpr std::string_view kFamilies201[] = {"Luna"};
constexpr std::string_view kFamilies202[] = {"Maori"};
constexpr std::string_view kFamilies203[] = {"Medusa"};
constexpr std::string_view kFamilies204[] = {"Monti"};
constexpr std::string_view kFamilies205[] = {"NoEscape"};
constexpr std::string_view kFamilies206[] = {"NoEscape"};
constexpr std::string_view kFamilies207[] = {"QNAPCrypt"};
constexpr std::string_view kFamilies208[] = {"RagnarLock"};
constexpr std::string_view kFamilies209[] = {"RagnarLock"};
constexpr std::string_view kFamilies210[] = {"Ransomexx"};
constexpr std::string_view kFamilies211[] = {"Ransomexx"};
constexpr std::string_view kFamilies212[] = {"RedAlert"};
constexpr std::string_view kFamilies213[] = {"REvil"};
constexpr std::string_view kFamilies214[] = {"Royal"};
constexpr std::string_view kFamilies215[] = {"Trigona"};
constexpr std::string_view kFamilies216[] = {"ViceSociety"};
constexpr std::string_view kFamilies217[] = {"Ransomware, TellYouThePass"};
constexpr std::string_view kFamilies218[] = {"GobRAT"};
constexpr std::string_view kFamilies219[] = {"HabitsRAT"};
constexpr std::string_view kFamilies220[] = {"HiatusRAT"};
constexpr std::string_view kFamilies221[] = {"Manjusaka"};
constexpr std::string_view kFamilies222[] = {"Namo"};
constexpr std::string_view kFamilies223[] = {"Wellmess"};
constexpr std::string_view kFamilies224[] = {"CVE-2022-30137"};
constexpr std::string_view kFamilies225[] = {"CVE-2022-35914"};
constexpr std::string_view kFamilies226[] = {"CVE-2022-35914"};
constexpr std::string_view kFamilies227[] = {"CVE-2022-35914"};
constexpr std::string_view kFamilies228[] = {"Rootkit,SkidMap"};
constexpr std::string_view kFamilies229[] = {"Rootkit,Umbreon"};
constexpr std::string_view kFamilies232[] = {"MITRE"};
constexpr std::string_view kMitre232[] = {"T1543/002"};
constexpr std::string_view kFamilies233[] = {"MITRE"};
constexpr std::string_view kMitre233[] = {"T1003"};
constexpr std::string_view kFamilies234[] = {"MITRE"};
constexpr std::string_view kMitre234[] = {"T1007"};
constexpr std::string_view kFamilies235[] = {"MITRE"};
constexpr std::string_view kMitre235[] = {"T1007"};
constexpr std::string_view kFamilies236[] = {"MITRE"};
constexpr std::string_view kMitre236[] = {"T1007"};
constexpr std::string_view kFamilies237[] = {"MITRE"};
constexpr std::string_view kMitre237[] = {"T1010"};
constexpr std::string_view kFamilies238[] = {"MITRE"};
constexpr std::string_view kMitre238[] = {"T1016"};
constexpr std::string_view kFamilies239[] = {"MITRE"};
constexpr std::string_view kMitre239[] = {"T1018"};
constexpr std::string_view kFamilies240[] = {"MITRE"};
constexpr std::string_view kMitre240[] = {"T1016"};
constexpr std::string_view kMitre241[] = {"T1018"};
constexpr std::string_view kFamilies242[] = {"MITRE"};
constexpr std::string_view kMitre242[] = {"T1033"};
constexpr std::string_view kFamilies243[] = {"MITRE"};
constexpr std::string_view kMitre243[] = {"T1033"};
constexpr std::string_view kFamilies244[] = {"MITRE"};
constexpr std::string_view kMitre244[] = {"T1033"};
constexpr std::string_view kFamilies245[] = {"MITRE"};
constexpr std::string_view kMitre245[] = {"T1036/005"};
constexpr std::string_view kFamilies246[] = {"MITRE"};
constexpr std::string_view kMitre246[] = {"T1036/006"};
constexpr std::string_view kMitre247[] = {"T1037/004"};
constexpr std::string_view kFamilies248[] = {"MITRE"};
constexpr std::string_view kMitre248[] = {"T1037"};
constexpr std::string_view kFamilies249[] = {"MITRE"};
constexpr std::string_view kMitre249[] = {"T1037"};
constexpr std::string_view kFamilies250[] = {"MITRE"};
constexpr std::string_view kMitre250[] = {"T1040"};
constexpr std::string_view kFamilies251[] = {"MITRE"};
constexpr std::string_view kMitre251[] = {"T1018", "T1046"};
constexpr std::string_view kFamilies252[] = {"MITRE"};
constexpr std::string_view kMitre252[] = {"T1048"};
constexpr std::string_view kMitre253[] = {"T1053/002"};
constexpr std::string_view kFamilies254[] = {"MITRE"};
constexpr std::string_view kMitre254[] = {"T1053/003"};
constexpr std::string_view kFamilies255[] = {"MITRE"};
constexpr std::string_view kMitre255[] = {"T1053/006"};
constexpr std::string_view kFamilies256[] = {"MITRE"};
constexpr std::string_view kMitre256[] = {"T1057"};
constexpr std::string_view kFamilies257[] = {"MITRE"};
constexpr std::string_view kMitre257[] = {"T1069/001"};
constexpr std::string_view kFamilies258[] = {"MITRE"};
constexpr std::string_view kMitre258[] = {"T1069/002"};
constexpr std::string_view kFamilies259[] = {"MITRE"};
constexpr std::string_view kMitre259[] = {"T1070/002"};
constexpr std::string_view kFamilies260[] = {"MITRE"};
constexpr std::string_view kMitre260[] = {"T1070/003"};
constexpr std::string_view kFamilies261[] = {"MITRE"};
constexpr std::string_view kMitre261[] = {"T1070/003"};
constexpr std::string_view kFamilies262[] = {"MITRE"};
constexpr std::string_view kMitre262[] = {"T1070/004"};
constexpr std::string_view kFamilies263[] = {"MITRE"};
constexpr std::string_view kMitre263[] = {"T1070/004"};
constexpr std::string_view kFamilies264[] = {"MITRE"};
constexpr std::string_view kMitre264[] = {"T1078/002"};
constexpr std::string_view kFamilies265[] = {"MITRE"};
constexpr std::string_view kMitre265[] = {"T1082"};
constexpr std::string_view kFamilies266[] = {"MITRE"};
constexpr std::string_view kMitre266[] = {"T1082"};
constexpr std::string_view kFamilies267[] = {"MITRE"};
constexpr std::string_view kMitre267[] = {"T1082"};
constexpr std::string_view kFamilies268[] = {"MITRE"};
constexpr std::string_view kMitre268[] = {"T1087/001"};
constexpr std::string_view kFamilies269[] = {"MITRE"};
constexpr std::string_view kMitre269[] = {"T1087/001"};
constexpr std::string_view kFamilies270[] = {"MITRE"};
constexpr std::string_view kMitre270[] = {"T1087/002"};
constexpr std::string_view kFamilies271[] = {"MITRE"};
constexpr std::string_view kMitre271[] = {"T1090/002"};
constexpr std::string_view kFamilies272[] = {"MITRE"};
constexpr std::string_view kMitre272[] = {"T1095"};
constexpr std::string_view kFamilies273[] = {"MITRE"};
constexpr std::string_view kMitre273[] = {"T1098/004"};
constexpr std::string_view kFamilies274[] = {"MITRE"};
constexpr std::string_view kMitre274[] = {"T1105"};
constexpr std::string_view kFamilies275[] = {"MITRE"};
constexpr std::string_view kMitre275[] = {"T1105"};
constexpr std::string_view kFamilies276[] = {"MITRE"};
constexpr std::string_view kMitre276[] = {"T1119"};
constexpr std::string_view kFamilies277[] = {"MITRE"};
constexpr std::string_view kMitre277[] = {"T1119"};
constexpr std::string_view kFamilies278[] = {"MITRE"};
constexpr std::string_view kMitre278[] = {"T1140"};
constexpr std::string_view kFamilies279[] = {"MITRE"};
constexpr std::string_view kMitre279[] = {"T1135"};
constexpr std::string_view kFamilies280[] = {"MITRE"};
constexpr std::string_view kMitre280[] = {"T1136/002"};
constexpr std::string_view kFamilies281[] = {"MITRE"};
constexpr std::string_view kMitre281[] = {"T1140"};
constexpr std::string_view kFamilies282[] = {"MITRE"};
constexpr std::string_view kMitre282[] = {"T1505/003", "T1189"};
constexpr std::string_view kFamilies283[] = {"MITRE"};
constexpr std::string_view kMitre283[] = {"T1222/002"};
constexpr std::string_view kFamilies284[] = {"MITRE"};
constexpr std::string_view kMitre284[] = {"T1518/001"};
constexpr std::string_view kFamilies285[] = {"MITRE"};
constexpr std::string_view kMitre285[] = {"T1518/001"};
constexpr std::string_view kFamilies286[] = {"MITRE"};
constexpr std::string_view kMitre286[] = {"T1518/001"};
constexpr std::string_view kFamilies287[] = {"MITRE"};
constexpr std::string_view kMitre287[] = {"T1518"};
constexpr std::string_view kFamilies288[] = {"MITRE"};
constexpr std::string_view kMitre288[] = {"T1518"};
constexpr std::string_view kFamilies289[] = {"MITRE"};
constexpr std::string_view kMitre289[] = {"T1525"};
constexpr std::string_view kFamilies290[] = {"MITRE"};
constexpr std::string_view kMitre290[] = {"T1543/002"};
constexpr std::string_view kFamilies291[] = {"MITRE"};
constexpr std::string_view kMitre291[] = {"T1547/006"};
constexpr std::string_view kFamilies292[] = {"MITRE"};
constexpr std::string_view kMitre292[] = {"T1548/001"};
constexpr std::string_view kFamilies293[] = {"MITRE"};
constexpr std::string_view kMitre293[] = {"T1552/004"};
constexpr std::string_view kFamilies294[] = {"MITRE"};
constexpr std::string_view kMitre294[] = {"T1553/004"};
constexpr std::string_view kFamilies295[] = {"MITRE"};
constexpr std::string_view kMitre295[] = {"T1560/001"};
constexpr std::string_view kFamilies296[] = {"MITRE"};
constexpr std::string_view kMitre296[] = {"T1562/001"};
constexpr std::string_view kFamilies297[] = {"MITRE, Evasion"};
constexpr std::string_view kMitre297[] = {"T1562/001"};
constexpr std::string_view kFamilies298[] = {"MITRE"};
constexpr std::string_view kMitre298[] = {"T1562/001"};
constexpr std::string_view kFamilies299[] = {"MITRE"};
constexpr std::string_view kMitre299[] = {"T1562/006"};
constexpr std::string_view kFamilies300[] = {"MITRE"};
constexpr std::string_view kMitre300[] = {"T1563/001"};
constexpr std::string_view kFamilies301[] = {"MITRE"};
constexpr std::string_view kMitre301[] = {"T1564"};
constexpr std::string_view kFamilies302[] = {"MITRE"};
constexpr std::string_view kMitre302[] = {"T1570"};
constexpr std::string_view kFamilies303[] = {"MITRE"};
constexpr std::string_view kMitre303[] = {"T1614"};
constexpr std::string_view kFamilies304[] = {"Abcbot"};
constexpr std::string_view kFamilies305[] = {"DecoyDog,Trojan"};
constexpr std::string_view kFamilies306[] = {"Generic"};
constexpr std::string_view kFamilies307[] = {"Generic,Trojan"};
constexpr std::string_view kFamilies308[] = {"Drovorub"};
constexpr std::string_view kFamilies309[] = {"EvilGnome,Trojan"};
constexpr std::string_view kFamilies310[] = {"FontOnLake,Trojan"};
constexpr std::string_view kFamilies311[] = {"Trojan"};
constexpr std::string_view kFamilies312[] = {"Trojan"};
constexpr std::string_view kFamilies313[] = {"Trojan,PRoot"};
constexpr std::string_view kFamilies314[] = {"UAParserJS"};
constexpr std::string_view kFamilies315[] = {"HelloBot,Trojan"};
constexpr std::string_view kFamilies316[] = {"HiddenWasp,Trojan"};
constexpr std::string_view kFamilies317[] = {"HiveCIA,Trojan"};
constexpr std::string_view kFamilies318[] = {"Industroyer,Trojan"};
constexpr std::string_view kFamilies319[] = {"Kinsing,Trojan"};
constexpr std::string_view kFamilies320[] = {"Lightning,Trojan"};
constexpr std::string_view kFamilies321[] = {"OpenSSH,Trojan"};
constexpr std::string_view kFamilies322[] = {"Perfc"};
constexpr std::string_view kFamilies323[] = {"Shikitega"};
constexpr std::string_view kFamilies324[] = {"Trickbot"};
constexpr std::string_view kMitre325[] = {"T1565"};
constexpr std::string_view kMitre326[] = {"T1053/003"};
constexpr std::string_view kMitre327[] = {"T1486"};
constexpr std::string_view kMitre328[] = {"T1068"};
constexpr std::string_view kMitre329[] = {"T1068"};
constexpr std::string_view kMitre330[] = {"T1505/003"};
constexpr std::string_view kMitre331[] = {"T1620"};
constexpr std::string_view kMitre332[] = {"T1071/004"};
constexpr std::string_view kMitre333[] = {"T1574/006"};
constexpr std::string_view kMitre334[] = {"T1021/004"};
constexpr std::string_view kMitre335[] = {"T1070"};
constexpr std::string_view kMitre336[] = {"T1027/002"};
constexpr std::string_view kMitre337[] = {"T1548"};
constexpr std::string_view kMitre338[] = {"T1574/006"};
constexpr std::string_view kMitre339[] = {"T1574/006"};
constexpr std::string_view kMitre340[] = {"T1574/007"};
constexpr std::string_view kMitre341[] = {"T1140", "T1027"};
constexpr std::string_view kMitre342[] = {"T1105"};
constexpr std::string_view kMitre343[] = {"T1059/004"};
constexpr std::string_view kMitre344[] = {"T1548", "T1574"};

constexpr SignatureIdentity kSignatures[] = {
    {10, "sigma_backdoor_linux_badcall_b", "SigmaBackdoorLinuxBadcallB", "9ea93946-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Badcall B", kFamilies0, {}, true},
    {11, "sigma_backdoor_linux_balada_injector", "SigmaBackdoorLinuxBaladaInjector", "9d19c0dc-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Balada Injector", {}, {}, true},
    {12, "sigma_backdoor_linux_blueshell_b", "SigmaBackdoorLinuxBlueshellB", "a61dbee0-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux BlueShell B", kFamilies2, {}, true},
    {13, "sigma_backdoor_linux_bpfdoor_b", "SigmaBackdoorLinuxBpfdoorB", "9a45c96e-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Bpfdoor B", kFamilies3, {}, true},
    {14, "sigma_backdoor_linux_chaos_b", "SigmaBackdoorLinuxChaosB", "93cf05d2-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Chaos B", kFamilies4, {}, true},
    {15, "sigma_backdoor_linux_cloudsnooper_b", "SigmaBackdoorLinuxCloudsnooperB", "949a1e2a-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux CloudSnooper B", kFamilies5, {}, true},
    {16, "sigma_backdoor_linux_deb_b", "SigmaBackdoorLinuxDebB", "a62faf9c-99cc-11ee-aa09-080027990900", 100, "Linux Trojan Generic", {}, {}, true},
    {17, "sigma_backdoor_linux_exaramel_b", "SigmaBackdoorLinuxExaramelB", "93bf6686-99cc-11ee-aa09-080027990900", 81, "Backdoor Linux Exaramel B", kFamilies7, {}, true},
    {18, "sigma_backdoor_linux_fakepoc_b", "SigmaBackdoorLinuxFakepocB", "a5c8732c-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux FakePoC B", kFamilies8, {}, true},
    {19, "sigma_backdoor_linux_ganiw_b", "SigmaBackdoorLinuxGaniwB", "9c9f7462-99cc-11ee-aa09-080027990900", 81, "Backdoor Linux Ganiw B", kFamilies9, {}, true},
    {20, "sigma_backdoor_linux_mayday_b", "SigmaBackdoorLinuxMaydayB", "9ca43af6-99cc-11ee-aa09-080027990900", 81, "Backdoor Linux Mayday B", kFamilies10, {}, true},
    {21, "sigma_backdoor_linux_penquin_b", "SigmaBackdoorLinuxPenquinB", "9dc5ade8-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Penquin B", kFamilies11, {}, true},
    {22, "sigma_backdoor_linux_rathole_b", "SigmaBackdoorLinuxRatholeB", "95effdf8-99cc-11ee-aa09-080027990900", 81, "Backdoor Linux Rathole B", kFamilies12, {}, true},
    {23, "sigma_backdoor_linux_redxor_b", "SigmaBackdoorLinuxRedxorB", "94821c4e-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux RedXOR B", kFamilies13, {}, true},
    {24, "sigma_backdoor_linux_rekobee_b", "SigmaBackdoorLinuxRekobeeB", "9a2954fa-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Rekobee B", kFamilies14, {}, true},
    {25, "sigma_backdoor_linux_rotajakiro", "SigmaBackdoorLinuxRotajakiro", "94a1102c-99cc-11ee-aa09-080027990900", 81, "Backdoor Linux RotaJakiro", kFamilies15, {}, true},
    {26, "sigma_backdoor_linux_sidewalk_b", "SigmaBackdoorLinuxSidewalkB", "9c6e2268-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux SideWalk B", kFamilies16, {}, true},
    {27, "sigma_backdoor_linux_sshdoor_b", "SigmaBackdoorLinuxSshdoorB", "a5d45f98-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux SSHDoor B", kFamilies17, {}, true},
    {28, "sigma_backdoor_linux_sysjoker_b", "SigmaBackdoorLinuxSysjokerB", "95fa3228-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux SysJoker B", kFamilies18, {}, true},
    {29, "sigma_backdoor_linux_xorddos_b", "SigmaBackdoorLinuxXorddosB", "93ecebec-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux XORDDOS B", kFamilies19, {}, true},
    {30, "sigma_botnet_linux_gobruteforcer_b", "SigmaBotnetLinuxGobruteforcerB", "9e813946-99cc-11ee-aa09-080027990900", 81, "Botnet Linux GoBruteforcer B", kFamilies20, {}, true},
    {31, "sigma_botnet_linux_hinata_b", "SigmaBotnetLinuxHinataB", "9ea670da-99cc-11ee-aa09-080027990900", 100, "Botnet Linux Hinata B", kFamilies21, {}, true},
    {32, "sigma_botnet_linux_ipstorm_b", "SigmaBotnetLinuxIpstormB", "948dcd5a-99cc-11ee-aa09-080027990900", 100, "Botnet Linux IPStorm B", kFamilies22, {}, true},
    {33, "sigma_botnet_linux_lemonduck_b", "SigmaBotnetLinuxLemonduckB", "99874e30-99cc-11ee-aa09-080027990900", 100, "Botnet Linux LemonDuck B", kFamilies23, {}, true},
    {34, "sigma_botnet_linux_muhstik_b", "SigmaBotnetLinuxMuhstikB", "93ea3da2-99cc-11ee-aa09-080027990900", 100, "Botnet Linux Muhstik B", kFamilies24, {}, true},
    {35, "sigma_botnet_linux_panchan_b", "SigmaBotnetLinuxPanchanB", "9a5d142a-99cc-11ee-aa09-080027990900", 100, "Botnet Linux Panchan B", kFamilies25, {}, true},
    {36, "sigma_botnet_linux_perlbot_b", "SigmaBotnetLinuxPerlbotB", "9617d422-99cc-11ee-aa09-080027990900", 81, "Botnet Linux Perlbot B", kFamilies26, {}, true},
    {37, "sigma_botnet_linux_stantino_b", "SigmaBotnetLinuxStantinoB", "949ace74-99cc-11ee-aa09-080027990900", 100, "Botnet Linux Stantino B", kFamilies27, {}, true},
    {38, "sigma_botnet_linux_teamtnthildegard_b", "SigmaBotnetLinuxTeamtnthildegardB", "93d6b85e-99cc-11ee-aa09-080027990900", 100, "Botnet Linux TeamTNT Hildegard B", kFamilies28, {}, true},
    {39, "sigma_botnet_linux_zerobot_b", "SigmaBotnetLinuxZerobotB", "9d752102-99cc-11ee-aa09-080027990900", 100, "Botnet Linux Zerobot B", kFamilies29, {}, true},
    {40, "sigma_data_destruction_dd", "SigmaDataDestructionDd", "994e4400-99cc-11ee-aa09-080027990900", 25, "Linux data destruction using dd", kFamilies30, {}, true},
    {41, "sigma_dropper_linux_csh_b", "SigmaDropperLinuxCshB", "9cb4405e-99cc-11ee-aa09-080027990900", 65, "Linux csh based dropper", {}, {}, true},
    {42, "sigma_dropper_linux_poseidon_b", "SigmaDropperLinuxPoseidonB", "9e9b5d08-99cc-11ee-aa09-080027990900", 100, "Dropper Linux Poseidon B", kFamilies32, {}, true},
    {43, "sigma_dropper_linux_rhombus_b", "SigmaDropperLinuxRhombusB", "9c468078-99cc-11ee-aa09-080027990900", 81, "Dropper Linux Rhombus B", kFamilies33, {}, true},
    {44, "sigma_evasion_forensics_disable_ntp", "SigmaEvasionForensicsDisableNtp", "a2ee95f0-99cc-11ee-aa09-080027990900", 20, "Linux forensics evasion - Disable NTP time sync", kFamilies34, {}, true},
    {45, "sigma_evasion_forensics_touch", "SigmaEvasionForensicsTouch", "a45a5690-99cc-11ee-aa09-080027990900", 5, "Linux forensics evasion - file timestamp modification", kFamilies35, {}, true},
    {46, "sigma_evasion_nmi_watchdog_disabling", "SigmaEvasionNmiWatchdogDisabling", "99697a36-99cc-11ee-aa09-080027990900", 20, "Nmi Watchdog Disabling", kFamilies36, {}, true},
    {47, "sigma_exploit_linux_cve_2012_1823_b", "SigmaExploitLinuxCve20121823B", "93d90262-99cc-11ee-aa09-080027990900", 35, "Exploit Linux CVE-2012-1823 B", kFamilies37, {}, true},
    {48, "sigma_exploit_linux_cve_2015_5602_b", "SigmaExploitLinuxCve20155602B", "93d1f1fc-99cc-11ee-aa09-080027990900", 10, "Exploit Linux CVE-2015-5602 B", kFamilies38, {}, true},
    {49, "sigma_exploit_linux_cve_2019_14287_b", "SigmaExploitLinuxCve201914287B", "93d5081a-99cc-11ee-aa09-080027990900", 100, "Exploit Linux CVE-2019-14287 B", kFamilies39, {}, true},
    {50, "sigma_exploit_linux_cve_2020_15778_b", "SigmaExploitLinuxCve202015778B", "a626f06e-99cc-11ee-aa09-080027990900", 65, "Exploit Linux CVE-2020-15778 B", kFamilies40, {}, true},
    {51, "sigma_exploit_linux_cve_2021_3156_b", "SigmaExploitLinuxCve20213156B", "93d3b01e-99cc-11ee-aa09-080027990900", 81, "Exploit Linux CVE-2021-3156 B", kFamilies41, {}, true},
    {52, "sigma_exploit_linux_cve_2021_4034_b", "SigmaExploitLinuxCve20214034B", "9691fb30-99cc-11ee-aa09-080027990900", 81, "Exploit Linux CVE-2021-4034 B", kFamilies42, {}, true},
    {53, "sigma_exploit_linux_cve_2021_4034_h", "SigmaExploitLinuxCve20214034H", "9a69498e-99cc-11ee-aa09-080027990900", 100, "Exploit Linux CVE-2021-4034 H", kFamilies43, {}, true},
    {54, "sigma_exploit_linux_cve_2021_44228_b", "SigmaExploitLinuxCve202144228B", "961faa44-99cc-11ee-aa09-080027990900", 81, "Exploit Linux CVE-2021-44228 B", kFamilies44, {}, true},
    {55, "sigma_exploit_linux_cve_2022_29464_b", "SigmaExploitLinuxCve202229464B", "9a302e92-99cc-11ee-aa09-080027990900", 100, "Exploit Linux CVE-2022-29464 B", kFamilies45, {}, true},
    {56, "sigma_exploit_linux_cve_2023_0297_b", "SigmaExploitLinuxCve20230297B", "a5c55af2-99cc-11ee-aa09-080027990900", 90, "Exploit Linux CVE-2019-9848", kFamilies46, {}, true},
    {57, "sigma_exploit_linux_cve_2023_33246_b", "SigmaExploitLinuxCve202333246B", "a6232af6-99cc-11ee-aa09-080027990900", 100, "Exploit Linux CVE-2023-33246 B", kFamilies47, {}, true},
    {58, "sigma_exploit_linux_cve_2023_38545_b", "SigmaExploitLinuxCve202338545B", "a63d3892-99cc-11ee-aa09-080027990900", 81, "Exploit Linux CVE-2023-38545 B", kFamilies48, {}, true},
    {59, "sigma_exploit_linux_cve_2023_38646_b", "SigmaExploitLinuxCve202338646B", "a6436a50-99cc-11ee-aa09-080027990900", 65, "Exploit Linux CVE-2023-38646 B", kFamilies49, {}, true},
    {60, "sigma_exploit_linux_spring4shell_b", "SigmaExploitLinuxSpring4ShellB", "9783ce60-99cc-11ee-aa09-080027990900", 81, "Exploit Linux Spring4Shell B", kFamilies50, {}, true},
    {61, "sigma_file_event_lnx_add_to_autostart", "SigmaFileEventLnxAddToAutostart", "252818b8-88a1-40d5-abaf-ae7978f2530c", 35, "Linux Autostart Files Modification", {}, kMitre51, true},
    {62, "sigma_file_event_lnx_apparmor", "SigmaFileEventLnxApparmor", "941a90a6-99cc-11ee-aa09-080027990900", 20, "Linux AppArmor Configuration change", kFamilies52, {}, true},
    {63, "sigma_file_event_lnx_chaos", "SigmaFileEventLnxChaos", "2c402344-ec21-459e-bc95-36c517dd9121", 0, "DropperBC - cryptocurrency miner downloader", {}, {}, true},
    {64, "sigma_file_event_lnx_cronman", "SigmaFileEventLnxCronman", "c526a8c0-4da9-4d6d-b76a-309fd315f939", 0, "Cronman trojan downloader", {}, {}, true},
    {65, "sigma_file_event_lnx_cve_2022_29464_ws02", "SigmaFileEventLnxCve202229464Ws02", "a78a060f-71f0-4160-896b-2ec5e75571ce", 0, "CVE-2022-29464 - unrestricted file upload in multiple WS02 products", {}, {}, true},
    {66, "sigma_file_event_lnx_cve_2023_22518_atlassian_confluence", "SigmaFileEventLnxCve202322518AtlassianConfluence", "44488c84-f0b8-4e0c-a75a-6b92580537a8", 0, "CVE-2023-22518 - Improper Authorization Vulnerability In Confluence Data Center and Server", {}, {}, true},
    {67, "sigma_file_event_lnx_dacls_rat", "SigmaFileEventLnxDaclsRat", "14ad478d-b4df-46f5-b474-659bcc98ac1c", 20, "Linux Dacls Rat files", {}, {}, true},
    {68, "sigma_file_event_lnx_doas_conf_creation", "SigmaFileEventLnxDoasConfCreation", "00eee2a5-fdb0-4746-a21d-e43fbdea5681", 35, "Linux Doas Conf File Creation", {}, {}, true},
    {69, "sigma_file_event_lnx_dropper_bc", "SigmaFileEventLnxDropperBc", "15871f88-96fa-4db9-9bfe-228f46704595", 0, "DropperBC - cryptocurrency miner downloader", {}, {}, true},
    {70, "sigma_file_event_lnx_miner_generic_lock_file", "SigmaFileEventLnxMinerGenericLockFile", "ba888e74-59b2-4f02-a9da-735464f8171b", 0, "Lock file for miner was created", {}, {}, true},
    {71, "sigma_file_event_lnx_niub", "SigmaFileEventLnxNiub", "5242e9a0-dd56-48c9-a019-379f9dbb7283", 0, "DropperBC - cryptocurrency miner downloader", {}, {}, true},
    {72, "sigma_file_event_lnx_persistence_cron_files", "SigmaFileEventLnxPersistenceCronFiles", "6c4e2f43-d94d-4ead-b64d-97e53fa2bd05", 30, "Persistence Via Cron Files", {}, kMitre62, true},
    {73, "sigma_file_event_lnx_persistence_sudoers_files", "SigmaFileEventLnxPersistenceSudoersFiles", "ddb26b76-4447-4807-871f-1b035b2bfa5d", 35, "Persistence Via Sudoers Files", {}, {}, true},
    {74, "sigma_file_event_lnx_ransomexx", "SigmaFileEventLnxRansomexx", "cb4cfa10-6545-4af2-bdbc-9f0041445171", 0, "DropperBC - cryptocurrency miner downloader", {}, {}, true},
    {75, "sigma_file_event_lnx_rekoobe", "SigmaFileEventLnxRekoobe", "d4c678b4-c479-462f-811e-b1a653846d4e", 0, "Linux Tsunami backdoor", {}, {}, true},
    {76, "sigma_file_event_lnx_triple_cross_rootkit_lock_file", "SigmaFileEventLnxTripleCrossRootkitLockFile", "c0239255-822c-4630-b7f1-35362bcb8f44", 81, "Triple Cross eBPF Rootkit Default LockFile", {}, {}, true},
    {77, "sigma_file_event_lnx_triple_cross_rootkit_persistence", "SigmaFileEventLnxTripleCrossRootkitPersistence", "1a2ea919-d11d-4d1e-8535-06cda13be20f", 81, "Triple Cross eBPF Rootkit Default Persistence", {}, {}, true},
    {78, "sigma_file_event_lnx_tsunami", "SigmaFileEventLnxTsunami", "1c27d533-1f3b-4202-aaa7-22a0cd403a2b", 0, "Linux Tsunami backdoor", {}, {}, true},
    {79, "sigma_file_event_lnx_zimbra_cve_2022_41352", "SigmaFileEventLnxZimbraCve202241352", "96dcd395-2a88-40c7-bacc-c5e249929bf7", 20, "Zimbra CVE_2022_41352", {}, {}, true},
    {80, "sigma_file_integrity_shell_files", "SigmaFileIntegrityShellFiles", "9480da6e-99cc-11ee-aa09-080027990900", 20, "Linux FileIntegrity - Shell files", kFamilies70, {}, true},
    {81, "sigma_generic_chattr", "SigmaGenericChattr", "94cac16a-99cc-11ee-aa09-080027990900", 20, "Linux Chattr", kFamilies71, {}, true},
    {82, "sigma_generic_cred_search", "SigmaGenericCredSearch", "947c77b2-99cc-11ee-aa09-080027990900", 45, "Searching For Credentials", kFamilies72, {}, true},
    {83, "sigma_generic_cron_pid_files", "SigmaGenericCronPidFiles", "9dab9eee-99cc-11ee-aa09-080027990900", 10, "Linux Cron PID Files Modification", kFamilies73, {}, true},
    {84, "sigma_generic_exec_from_shm", "SigmaGenericExecFromShm", "9e0fa2d6-99cc-11ee-aa09-080027990900", 65, "Linux ExecFromShm", kFamilies74, {}, true},
    {85, "sigma_generic_fileless_exec", "SigmaGenericFilelessExec", "a5d6a4c4-99cc-11ee-aa09-080027990900", 35, "Linux FileLess Execution", kFamilies75, {}, true},
    {86, "sigma_generic_fsutils", "SigmaGenericFsutils", "941dc104-99cc-11ee-aa09-080027990900", 15, "Linux FS Utils Usage", kFamilies76, {}, true},
    {87, "sigma_generic_package_repos_modifications", "SigmaGenericPackageReposModifications", "9409a656-99cc-11ee-aa09-080027990900", 20, "Linux Package Repository Files Modification", kFamilies77, {}, true},
    {88, "sigma_generic_pam_conf_modification", "SigmaGenericPamConfModification", "b7f7d9cd-3d47-4069-a051-0e432b4af998", 30, "PAM Config Files Modification", kFamilies78, kMitre78, true},
    {89, "sigma_generic_pam_lib_modification", "SigmaGenericPamLibModification", "a61254ec-99cc-11ee-aa09-080027990900", 30, "PAM Library Modification", kFamilies79, {}, true},
    {90, "sigma_generic_virt_check_commands", "SigmaGenericVirtCheckCommands", "7bcb834b-71c2-44d2-aac3-e1c634523d30", 10, "Linux Virtualization Check Commands", kFamilies80, {}, true},
    {91, "sigma_grub_modification", "SigmaGrubModification", "9417f742-99cc-11ee-aa09-080027990900", 20, "Linux GrubModify", kFamilies81, {}, true},
    {92, "sigma_hacktool_linux_cobaltstrike_b", "SigmaHacktoolLinuxCobaltstrikeB", "9c95444c-99cc-11ee-aa09-080027990900", 65, "HackTool Linux CobaltStrike B", kFamilies82, {}, true},
    {93, "sigma_hacktool_linux_kangaroo_b", "SigmaHacktoolLinuxKangarooB", "9c735526-99cc-11ee-aa09-080027990900", 100, "HackTool Linux Kangaroo B", kFamilies83, {}, true},
    {94, "sigma_hacktool_linux_libprocesshider_b", "SigmaHacktoolLinuxLibprocesshiderB", "93c7897e-99cc-11ee-aa09-080027990900", 81, "HackTool Linux LibProcessHider B", kFamilies84, {}, true},
    {95, "sigma_impair_defenses_selinux_files", "SigmaImpairDefensesSelinuxFiles", "941d319e-99cc-11ee-aa09-080027990900", 20, "Linux ImpairDefenses - SELinux config", kFamilies85, {}, true},
    {96, "sigma_infostealer_linux_espionage_b", "SigmaInfostealerLinuxEspionageB", "a629b178-99cc-11ee-aa09-080027990900", 81, "InfoStealer Linux Espionage B", kFamilies86, {}, true},
    {97, "sigma_infostealer_linux_espionage_d", "SigmaInfostealerLinuxEspionageD", "a637bade-99cc-11ee-aa09-080027990900", 81, "InfoStealer Linux Espionage D", kFamilies87, {}, true},
    {98, "sigma_infostealer_linux_lazagne_b", "SigmaInfostealerLinuxLazagneB", "966984b6-99cc-11ee-aa09-080027990900", 65, "InfoStealer Linux Lazagne B", kFamilies88, {}, true},
    {99, "sigma_infostealer_linux_mimipenguin_b", "SigmaInfostealerLinuxMimipenguinB", "98c8c460-99cc-11ee-aa09-080027990900", 81, "InfoStealer Linux Mimipenguin B", kFamilies89, {}, true},
    {100, "sigma_infostealer_linux_mimipy_b", "SigmaInfostealerLinuxMimipyB", "9780ff00-99cc-11ee-aa09-080027990900", 81, "InfoStealer Linux Mimipy B", kFamilies90, {}, true},
    {101, "sigma_linux_doppelganger", "SigmaLinuxDoppelganger", "a5db3ba6-99cc-11ee-aa09-080027990900", 100, "Linux TeamTNT Doppelganger", kFamilies91, {}, true},
    {102, "sigma_linux_eicartest_b", "SigmaLinuxEicartestB", "948a0c7e-99cc-11ee-aa09-080027990900", 100, "Linux Eicar Test", kFamilies92, {}, true},
    {103, "sigma_linux_graboid", "SigmaLinuxGraboid", "93c4c72a-99cc-11ee-aa09-080027990900", 50, "Linux Graboid", kFamilies93, {}, true},
    {104, "sigma_linux_prometei", "SigmaLinuxPrometei", "c6d6ec57-335a-484a-a8b5-2f00eb65d897", 20, "Linux Prometei", {}, {}, true},
    {105, "sigma_linux_spring4shell", "SigmaLinuxSpring4Shell", "984a33a2-99cc-11ee-aa09-080027990900", 5, "Linux Spring4Shell", kFamilies95, {}, true},
    {106, "sigma_miner_domains", "SigmaMinerDomains", "9b9cb751-de88-4b31-bef0-a779e795c8e6", 20, "XMR Miner Domains", {}, {}, true},
    {107, "sigma_miner_linux_autom_b", "SigmaMinerLinuxAutomB", "9616f0c0-99cc-11ee-aa09-080027990900", 81, "Miner Linux Autom B", kFamilies97, {}, true},
    {108, "sigma_miner_linux_bitcoin_b", "SigmaMinerLinuxBitcoinB", "9d79a2fe-99cc-11ee-aa09-080027990900", 81, "Miner Linux Bitcoin B", {}, {}, true},
    {109, "sigma_miner_linux_denonia_b", "SigmaMinerLinuxDenoniaB", "98461b5a-99cc-11ee-aa09-080027990900", 81, "Miner Linux Denonia B", kFamilies99, {}, true},
    {110, "sigma_miner_linux_generic_b", "SigmaMinerLinuxGenericB", "9dd3004c-99cc-11ee-aa09-080027990900", 0, "Miner Linux Bitcoin D", {}, {}, true},
    {111, "sigma_miner_linux_monerominer_f", "SigmaMinerLinuxMonerominerF", "a27448d6-99cc-11ee-aa09-080027990900", 81, "Miner Linux Bitmonero", kFamilies101, {}, true},
    {112, "sigma_miner_linux_xmrig_b", "SigmaMinerLinuxXmrigB", "9c687318-99cc-11ee-aa09-080027990900", 100, "Miner Linux xmrig B", kFamilies102, {}, true},
    {113, "sigma_miner_linux_xmrig_d", "SigmaMinerLinuxXmrigD", "a5e06536-99cc-11ee-aa09-080027990900", 81, "Miner Linux Xmrig D", kFamilies103, {}, true},
    {114, "sigma_miner_linux_xmrig_f", "SigmaMinerLinuxXmrigF", "a5453796-99cc-11ee-aa09-080027990900", 70, "Miner Linux xmrig F", kFamilies104, {}, true},
    {115, "sigma_miner_linux_xmrig_h", "SigmaMinerLinuxXmrigH", "a55ca5ac-99cc-11ee-aa09-080027990900", 81, "Miner Linux xmrig H", kFamilies105, {}, true},
    {116, "sigma_mozi_botnet_x86", "SigmaMoziBotnetX86", "f7b2fa0e-2ffd-4b62-af4e-3a1055279898", 100, "Mozix86 botnet", {}, {}, true},
    {117, "sigma_net_connection_lnx_back_connect_shell_dev", "SigmaNetConnectionLnxBackConnectShellDev", "83dcd9f6-9ca8-4af7-a16e-a1c7a6b51871", 20, "Linux Reverse Shell Indicator", {}, {}, true},
    {118, "sigma_niub", "SigmaNiub", "a5e84b70-99cc-11ee-aa09-080027990900", 40, "Linux Niub", kFamilies108, {}, true},
    {119, "sigma_orbit_infector_sigma", "SigmaOrbitInfectorSigma", "17c10b3d-ae42-4cca-a539-af7fc4ae5b89", 35, "Sigma rule for OrBit infector", kFamilies109, {}, true},
    {120, "sigma_proc_creation_iptables_accept", "SigmaProcCreationIptablesAccept", "9c09e87b-46c7-4676-8536-69cc9f1b12af", 10, "Modifies iptables rules to accept ongoing traffic", {}, kMitre110, true},
    {121, "sigma_proc_creation_lnx_base64_decode", "SigmaProcCreationLnxBase64Decode", "e2072cab-8c9a-459b-b63c-40ae79e27031", 20, "Decode Base64 Encoded Text", {}, kMitre111, true},
    {122, "sigma_proc_creation_lnx_base64_eval", "SigmaProcCreationLnxBase64Eval", "12345678-90ab-cdef-1234-567890abcdef", 81, "Detection of Eval with Base64 Decoding", {}, kMitre112, true},
    {123, "sigma_proc_creation_lnx_base64_execution", "SigmaProcCreationLnxBase64Execution", "ba592c6d-6888-43c3-b8c6-689b8fe47337", 50, "Linux Base64 Encoded Pipe to Shell", {}, {}, true},
    {124, "sigma_proc_creation_lnx_base64_shebang_cli", "SigmaProcCreationLnxBase64ShebangCli", "fe2f9663-41cb-47e2-b954-8a228f3b9dff", 40, "Linux Base64 Encoded Shebang In CLI", {}, kMitre114, true},
    {125, "sigma_proc_creation_lnx_bash_interactive_shell", "SigmaProcCreationLnxBashInteractiveShell", "6104e693-a7d6-4891-86cb-49a258523559", 0, "Interactive Shell started", {}, kMitre115, true},
    {126, "sigma_proc_creation_lnx_bpf_kprob_tracing_enabled", "SigmaProcCreationLnxBpfKprobTracingEnabled", "7692f583-bd30-4008-8615-75dab3f08a99", 35, "Enable BPF Kprobes Tracing", {}, {}, true},
    {127, "sigma_proc_creation_lnx_bpftrace_unsafe_option_usage", "SigmaProcCreationLnxBpftraceUnsafeOptionUsage", "f8341cb2-ee25-43fa-a975-d8a5a9714b39", 35, "BPFtrace Unsafe Option Usage", {}, {}, true},
    {128, "sigma_proc_creation_lnx_capa_discovery", "SigmaProcCreationLnxCapaDiscovery", "d8d97d51-122d-4cdd-9e2f-01b4b4933530", 1, "Capabilities Discovery - Linux", {}, {}, true},
    {129, "sigma_proc_creation_lnx_cat_sudoers", "SigmaProcCreationLnxCatSudoers", "0f79c4d2-4e1f-4683-9c36-b5469a665e06", 1, "Sudoers enumeration", {}, kMitre119, true},
    {130, "sigma_proc_creation_lnx_chattr_immutable_removal", "SigmaProcCreationLnxChattrImmutableRemoval", "34979410-e4b5-4e5d-8cfb-389fdff05c12", 35, "Remove Immutable File Attribute", {}, {}, true},
    {131, "sigma_proc_creation_lnx_clear_syslog", "SigmaProcCreationLnxClearSyslog", "3fcc9b35-39e4-44c0-a2ad-9e82b6902b31", 81, "Commands to Clear or Remove the Syslog", {}, {}, true},
    {132, "sigma_proc_creation_lnx_clipboard_collection", "SigmaProcCreationLnxClipboardCollection", "ec127035-a636-4b9a-8555-0efd4e59f316", 5, "Clipboard Collection with Xclip Tool", {}, {}, true},
    {133, "sigma_proc_creation_lnx_cp_passwd_or_shadow_tmp", "SigmaProcCreationLnxCpPasswdOrShadowTmp", "fa4aaed5-4fe0-498d-bbc0-08e3346387ba", 81, "Copy Passwd Or Shadow From TMP Path", {}, {}, true},
    {134, "sigma_proc_creation_lnx_crontab_removal", "SigmaProcCreationLnxCrontabRemoval", "c2e234de-03a3-41e1-b39a-1e56dc17ba67", 35, "Remove Scheduled Cron Task/Job", {}, {}, true},
    {135, "sigma_proc_creation_lnx_crypto_mining", "SigmaProcCreationLnxCryptoMining", "9069ea3c-b213-4c52-be13-86506a227ab1", 81, "Linux Crypto Mining Indicators", {}, {}, true},
    {136, "sigma_proc_creation_lnx_cve_2022_26134_atlassian_confluence", "SigmaProcCreationLnxCve202226134AtlassianConfluence", "7fb14105-530e-4e2e-8cfb-99f7d8700b66", 81, "Atlassian Confluence CVE-2022-26134", {}, {}, true},
    {137, "sigma_proc_creation_lnx_cve_2022_33891_spark_shell_command_injection", "SigmaProcCreationLnxCve202233891SparkShellCommandInjection", "c8a5f584-cdc8-42cc-8cce-0398e4265de3", 81, "Apache Spark Shell Command Injection - ProcessCreation", {}, {}, true},
    {138, "sigma_proc_creation_lnx_dd_file_overwrite", "SigmaProcCreationLnxDdFileOverwrite", "2953194b-e33c-4859-b9e8-05948c167447", 5, "DD File Overwrite", {}, {}, true},
    {139, "sigma_proc_creation_lnx_disable_ufw", "SigmaProcCreationLnxDisableUfw", "84c9e83c-599a-458a-a0cb-0ecce44e807a", 35, "Ufw Force Stop Using Ufw-Init", {}, {}, true},
    {140, "sigma_proc_creation_lnx_doas_execution", "SigmaProcCreationLnxDoasExecution", "067d8238-7127-451c-a9ec-fa78045b618b", 1, "Linux Doas Tool Execution", {}, {}, true},
    {141, "sigma_proc_creation_lnx_fysbis", "SigmaProcCreationLnxFysbis", "a605a44a-99cc-11ee-aa09-080027990900", 70, "Linux Fysbis B Process", kFamilies131, {}, true},
    {142, "sigma_proc_creation_lnx_gitpaste12", "SigmaProcCreationLnxGitpaste12", "949aa886-99cc-11ee-aa09-080027990900", 35, "Linux Gitpaste12 Process", kFamilies132, {}, true},
    {143, "sigma_proc_creation_lnx_groupdel", "SigmaProcCreationLnxGroupdel", "8a46f16c-8c4c-82d1-b121-0fdd3ba70a84", 35, "Group Has Been Deleted Via Groupdel", {}, {}, true},
    {144, "sigma_proc_creation_lnx_gtfobin_apt", "SigmaProcCreationLnxGtfobinApt", "bb382fd5-b454-47ea-a264-1828e4c766d6", 35, "Apt GTFOBin Abuse - Linux", {}, {}, true},
    {145, "sigma_proc_creation_lnx_gtfobin_vim", "SigmaProcCreationLnxGtfobinVim", "7ab8f73a-fcff-428b-84aa-6a5ff7877dea", 81, "Vim GTFOBin Abuse - Linux", {}, {}, true},
    {146, "sigma_proc_creation_lnx_hack_tools", "SigmaProcCreationLnxHackTools", "a015e032-146d-4717-8944-7a1884122111", 81, "Linux HackTool Execution", {}, {}, true},
    {147, "sigma_proc_creation_lnx_install_root_certificate", "SigmaProcCreationLnxInstallRootCertificate", "78a80655-a51e-4669-bc6b-e9d206a462ee", 1, "Install Root Certificate", {}, {}, true},
    {148, "sigma_proc_creation_lnx_install_suspicioua_packages", "SigmaProcCreationLnxInstallSuspiciouaPackages", "700fb7e8-2981-401c-8430-be58e189e741", 35, "Suspicious Package Installed - Linux", {}, {}, true},
    {149, "sigma_proc_creation_lnx_iptables_flush_ufw", "SigmaProcCreationLnxIptablesFlushUfw", "3be619f4-d9ec-4ea8-a173-18fdd01996ab", 35, "Flush Iptables Ufw Chain", {}, {}, true},
    {150, "sigma_proc_creation_lnx_local_account", "SigmaProcCreationLnxLocalAccount", "b45e3d6f-42c6-47d8-a478-df6bd6cf534c", 0, "Local System Accounts Discovery - Linux", {}, kMitre140, true},
    {151, "sigma_proc_creation_lnx_mount_hidepid", "SigmaProcCreationLnxMountHidepid", "ec52985a-d024-41e3-8ff6-14169039a0b3", 81, "Mount Execution With Hidepid Parameter", {}, {}, true},
    {152, "sigma_proc_creation_lnx_netcat_reverse_shell", "SigmaProcCreationLnxNetcatReverseShell", "7f734ed0-4f47-46c0-837f-6ee62505abd9", 81, "Potential Netcat Reverse Shell Execution", {}, {}, true},
    {153, "sigma_proc_creation_lnx_omigod_scx_runasprovider_executescript", "SigmaProcCreationLnxOmigodScxRunasproviderExecutescript", "6eea1bf6-f8d2-488a-a742-e6ef6c1b67db", 30, "OMIGOD SCX RunAsProvider ExecuteScript", {}, {}, true},
    {154, "sigma_proc_creation_lnx_perl_reverse_shell", "SigmaProcCreationLnxPerlReverseShell", "259df6bc-003f-4306-9f54-4ff1a08fa38e", 81, "Potential Perl Reverse Shell Execution", {}, {}, true},
    {155, "sigma_proc_creation_lnx_php_reverse_shell", "SigmaProcCreationLnxPhpReverseShell", "c6714a24-d7d5-4283-a36b-3ffd091d5f7e", 81, "Potential PHP Reverse Shell", {}, {}, true},
    {156, "sigma_proc_creation_lnx_proxy_connection", "SigmaProcCreationLnxProxyConnection", "72f4ab3f-787d-495d-a55d-68c2ff46cf4c", 1, "Connection Proxy", {}, {}, true},
    {157, "sigma_proc_creation_lnx_python_pty_spawn", "SigmaProcCreationLnxPythonPtySpawn", "c4042d54-110d-45dd-a0e1-05c47822c937", 81, "Python Spawning Pretty TTY", {}, kMitre147, true},
    {158, "sigma_proc_creation_lnx_python_reverse_shell", "SigmaProcCreationLnxPythonReverseShell", "32e62bc7-3de0-4bb1-90af-532978fe42c0", 81, "Potential Python Reverse Shell", {}, {}, true},
    {159, "sigma_proc_creation_lnx_remove_package", "SigmaProcCreationLnxRemovePackage", "95d61234-7f56-465c-6f2d-b562c6fedbc4", 1, "Linux Package Uninstall", {}, {}, true},
    {160, "sigma_proc_creation_lnx_ruby_reverse_shell", "SigmaProcCreationLnxRubyReverseShell", "b8bdac18-c06e-4016-ac30-221553e74f59", 81, "Potential Ruby Reverse Shell", {}, {}, true},
    {161, "sigma_proc_creation_lnx_schedule_task_job_cron", "SigmaProcCreationLnxScheduleTaskJobCron", "6b14bac8-3e3a-4324-8109-42f0546a347f", 35, "Scheduled Cron Task/Job - Temp folder", {}, {}, true},
    {162, "sigma_proc_creation_lnx_security_software_discovery", "SigmaProcCreationLnxSecuritySoftwareDiscovery", "c9d8b7fd-78e4-44fe-88f6-599135d46d60", 35, "Security Software Discovery - Linux", {}, {}, true},
    {163, "sigma_proc_creation_lnx_security_tools_disabling", "SigmaProcCreationLnxSecurityToolsDisabling", "e3a8a052-111f-4606-9aee-f28ebeb76776", 35, "Disabling Security Tools", {}, {}, true},
    {164, "sigma_proc_creation_lnx_services_stop_and_disable", "SigmaProcCreationLnxServicesStopAndDisable", "de25eeb8-3655-4643-ac3a-b662d3f26b6b", 5, "Disable Or Stop Services", {}, {}, true},
    {165, "sigma_proc_creation_lnx_setgid_setuid", "SigmaProcCreationLnxSetgidSetuid", "c21c4eaa-ba2e-419a-92b2-8371703cbe21", 1, "Setuid and Setgid", {}, {}, true},
    {166, "sigma_proc_creation_lnx_ssh_add_stdin", "SigmaProcCreationLnxSshAddStdin", "a16a9afe-1888-475e-a6a4-9fc84afb6e58", 1, "SSH key added from standard input", {}, {}, true},
    {167, "sigma_proc_creation_lnx_susp_curl_fileupload", "SigmaProcCreationLnxSuspCurlFileupload", "00b90cc1-17ec-402c-96ad-3a8117d7a582", 35, "Suspicious Curl File Upload - Linux", {}, {}, true},
    {168, "sigma_proc_creation_lnx_susp_curl_useragent", "SigmaProcCreationLnxSuspCurlUseragent", "b86d356d-6093-443d-971c-9b07db583c68", 15, "Suspicious Curl Change User Agents - Linux", {}, {}, true},
    {169, "sigma_proc_creation_lnx_susp_find_execution", "SigmaProcCreationLnxSuspFindExecution", "8344c0e5-5783-47cc-9cf9-a0f7fd03e6cf", 81, "Potential Discovery Activity Using Find - Linux", {}, {}, true},
    {170, "sigma_proc_creation_lnx_susp_git_clone", "SigmaProcCreationLnxSuspGitClone", "cfec9d29-64ec-4a0f-9ffe-0fdb856d5446", 35, "Suspicious Git Clone - Linux", {}, {}, true},
    {171, "sigma_proc_creation_lnx_susp_history_recon", "SigmaProcCreationLnxSuspHistoryRecon", "d7821ff1-4527-4e33-9f84-d0d57fa2fb66", 35, "Print History File Contents", {}, {}, true},
    {172, "sigma_proc_creation_lnx_susp_interactive_bash", "SigmaProcCreationLnxSuspInteractiveBash", "ea3ecad2-db86-4a89-ad0b-132a10d2db55", 35, "Interactive Bash Suspicious Children", {}, {}, true},
    {173, "sigma_proc_creation_lnx_susp_java_children", "SigmaProcCreationLnxSuspJavaChildren", "d292e0af-9a18-420c-9525-ec0ac3936892", 10, "Suspicious Java Children Processes", {}, {}, true},
    {174, "sigma_proc_creation_lnx_susp_pipe_shell", "SigmaProcCreationLnxSuspPipeShell", "880973f3-9708-491c-a77b-2a35a1921158", 35, "Linux Shell Pipe to Shell", {}, {}, true},
    {175, "sigma_proc_creation_lnx_susp_recon_indicators", "SigmaProcCreationLnxSuspReconIndicators", "0cf7a157-8879-41a2-8f55-388dd23746b7", 81, "Linux Recon Indicators", {}, {}, true},
    {176, "sigma_proc_creation_lnx_susp_sensitive_file_access", "SigmaProcCreationLnxSuspSensitiveFileAccess", "86157017-c2b1-4d4a-8c33-93b8e67e4af4", 1, "Potential Suspicious Change To Sensitive/Critical Files", {}, kMitre166, true},
    {177, "sigma_proc_creation_lnx_touch_susp", "SigmaProcCreationLnxTouchSusp", "31545105-3444-4584-bebf-c466353230d2", 35, "Touch Suspicious Service File", {}, {}, true},
    {178, "sigma_proc_creation_lnx_triple_cross_rootkit_execve_hijack", "SigmaProcCreationLnxTripleCrossRootkitExecveHijack", "0326c3c8-7803-4a0f-8c5c-368f747f7c3e", 20, "Triple Cross eBPF Rootkit Execve Hijack", {}, {}, true},
    {179, "sigma_proc_creation_lnx_triple_cross_rootkit_install", "SigmaProcCreationLnxTripleCrossRootkitInstall", "22236d75-d5a0-4287-bf06-c93b1770860f", 20, "Triple Cross eBPF Rootkit Install Commands", {}, {}, true},
    {180, "sigma_proc_creation_lnx_userdel", "SigmaProcCreationLnxUserdel", "08f26069-6f80-474b-8d1f-d971c6fedea0", 35, "User Has Been Deleted Via Userdel", {}, {}, true},
    {181, "sigma_proc_creation_lnx_usermod_susp_group", "SigmaProcCreationLnxUsermodSuspGroup", "6a50f16c-3b7b-42d1-b081-0fdd3ba70a73", 35, "User Added To Root/Sudoers Group Using Usermod", {}, {}, true},
    {182, "sigma_proc_creation_lnx_webshell_detection", "SigmaProcCreationLnxWebshellDetection", "818f7b24-0fba-4c49-a073-8b755573b9c7", 81, "Linux Webshell Indicators", {}, {}, true},
    {183, "sigma_proc_creation_lnx_xterm_reverse_shell", "SigmaProcCreationLnxXtermReverseShell", "4e25af4b-246d-44ea-8563-e42aacab006b", 35, "Potential Xterm Reverse Shell", {}, {}, true},
    {184, "sigma_proc_creation_network_tools", "SigmaProcCreationNetworkTools", "941e4818-99cc-11ee-aa09-080027990900", 0, "Linux Network Tools", kFamilies174, kMitre174, true},
    {185, "sigma_proc_creation_self_modification", "SigmaProcCreationSelfModification", "93d744d6-99cc-11ee-aa09-080027990900", 35, "Process self modification", kFamilies175, {}, true},
    {186, "sigma_ransomware_linux_akira_b", "SigmaRansomwareLinuxAkiraB", "a57e1354-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Akira B", kFamilies176, {}, true},
    {187, "sigma_ransomware_linux_avoslocker_b", "SigmaRansomwareLinuxAvoslockerB", "976fa87c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux AvosLocker B", kFamilies177, {}, true},
    {188, "sigma_ransomware_linux_bablock_b", "SigmaRansomwareLinuxBablockB", "9e87e598-99cc-11ee-aa09-080027990900", 81, "Ransomware Linux BabLock B", kFamilies178, {}, true},
    {189, "sigma_ransomware_linux_babuk_b", "SigmaRansomwareLinuxBabukB", "a472c374-99cc-11ee-aa09-080027990900", 65, "Ransomware Linux Babuk B", kFamilies179, {}, true},
    {190, "sigma_ransomware_linux_basta_b", "SigmaRansomwareLinuxBastaB", "9a3371c4-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Basta B", kFamilies180, {}, true},
    {191, "sigma_ransomware_linux_blackcat_b", "SigmaRansomwareLinuxBlackcatB", "9a36cec8-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux BlackCat B", kFamilies181, {}, true},
    {192, "sigma_ransomware_linux_blacksuit_b", "SigmaRansomwareLinuxBlacksuitB", "a195e258-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux BlackSuit B", kFamilies182, {}, true},
    {193, "sigma_ransomware_linux_blacksuit_d", "SigmaRansomwareLinuxBlacksuitD", "a5aba3c8-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux BlackSuit D", kFamilies183, {}, true},
    {194, "sigma_ransomware_linux_buhti_b", "SigmaRansomwareLinuxBuhtiB", "9ea1bf68-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Buhti B", kFamilies184, {}, true},
    {195, "sigma_ransomware_linux_cerber_b", "SigmaRansomwareLinuxCerberB", "9a6f8e34-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Cerber B", kFamilies185, {}, true},
    {196, "sigma_ransomware_linux_cheerscrypt_b", "SigmaRansomwareLinuxCheerscryptB", "998c723e-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Cheerscrypt B", kFamilies186, {}, true},
    {197, "sigma_ransomware_linux_clop_b", "SigmaRansomwareLinuxClopB", "9dfe23d0-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Clop B", kFamilies187, {}, true},
    {198, "sigma_ransomware_linux_conti_b", "SigmaRansomwareLinuxContiB", "9941a0ce-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Conti B", kFamilies188, {}, true},
    {199, "sigma_ransomware_linux_conti_d", "SigmaRansomwareLinuxContiD", "98cb761a-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Conti D", kFamilies189, {}, true},
    {200, "sigma_ransomware_linux_cylance_b", "SigmaRansomwareLinuxCylanceB", "9dbbf0b4-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Cylance B", kFamilies190, {}, true},
    {201, "sigma_ransomware_linux_darkradiation_b", "SigmaRansomwareLinuxDarkradiationB", "94bcc024-99cc-11ee-aa09-080027990900", 81, "Ransomware Linux DarkRadiation B", kFamilies191, {}, true},
    {202, "sigma_ransomware_linux_darkside_b", "SigmaRansomwareLinuxDarksideB", "94914c8c-99cc-11ee-aa09-080027990900", 81, "Ransomware Linux Darkside B", kFamilies192, {}, true},
    {203, "sigma_ransomware_linux_erebus_b", "SigmaRansomwareLinuxErebusB", "9493f266-99cc-11ee-aa09-080027990900", 90, "Ransomware Linux Erebus B", kFamilies193, {}, true},
    {204, "sigma_ransomware_linux_esxiargs_b", "SigmaRansomwareLinuxEsxiargsB", "9dcb1da0-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Esxiargs B", kFamilies194, {}, true},
    {205, "sigma_ransomware_linux_gonnacry_b", "SigmaRansomwareLinuxGonnacryB", "94abf24e-99cc-11ee-aa09-080027990900", 81, "Ransomware Linux GonnaCry B", kFamilies195, {}, true},
    {206, "sigma_ransomware_linux_gwisinlocker_b", "SigmaRansomwareLinuxGwisinlockerB", "a5746b9c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux GwisinLocker B", kFamilies196, {}, true},
    {207, "sigma_ransomware_linux_hellokitty_d", "SigmaRansomwareLinuxHellokittyD", "9bcaa37c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux HelloKitty D", kFamilies197, {}, true},
    {208, "sigma_ransomware_linux_icefire_b", "SigmaRansomwareLinuxIcefireB", "9e7c6466-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux IceFire B", kFamilies198, {}, true},
    {209, "sigma_ransomware_linux_lilocked_b", "SigmaRansomwareLinuxLilockedB", "93d19112-99cc-11ee-aa09-080027990900", 81, "Ransomware Linux Lilocked B", kFamilies199, {}, true},
    {210, "sigma_ransomware_linux_lockbit_f", "SigmaRansomwareLinuxLockbitF", "a63c1b4c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Lockbit F", kFamilies200, {}, true},
    {211, "sigma_ransomware_linux_luna_b", "SigmaRansomwareLinuxLunaB", "9ba0d196-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Luna B", kFamilies201, {}, true},
    {212, "sigma_ransomware_linux_maori_b", "SigmaRansomwareLinuxMaoriB", "a28e3d40-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Maori B", kFamilies202, {}, true},
    {213, "sigma_ransomware_linux_medusa_b", "SigmaRansomwareLinuxMedusaB", "9ddc9864-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Medusa B", kFamilies203, {}, true},
    {214, "sigma_ransomware_linux_monti_b", "SigmaRansomwareLinuxMontiB", "a6085dac-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Monti B", kFamilies204, {}, true},
    {215, "sigma_ransomware_linux_noescape_b", "SigmaRansomwareLinuxNoescapeB", "95fbf89c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux NoEscape B", kFamilies205, {}, true},
    {216, "sigma_ransomware_linux_noescape_d", "SigmaRansomwareLinuxNoescapeD", "a567d454-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux NoEscape D", kFamilies206, {}, true},
    {217, "sigma_ransomware_linux_qnapcrypt_b", "SigmaRansomwareLinuxQnapcryptB", "94c18708-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux QNAPCrypt B", kFamilies207, {}, true},
    {218, "sigma_ransomware_linux_ragnarlock_b", "SigmaRansomwareLinuxRagnarlockB", "94c4733c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux RagnarLock B", kFamilies208, {}, true},
    {219, "sigma_ransomware_linux_ragnarlock_d", "SigmaRansomwareLinuxRagnarlockD", "968a71ee-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux RagnarLock D", kFamilies209, {}, true},
    {220, "sigma_ransomware_linux_ransomexx_b", "SigmaRansomwareLinuxRansomexxB", "94851e80-99cc-11ee-aa09-080027990900", 81, "Ransomware Linux Ransomexx B", kFamilies210, {}, true},
    {221, "sigma_ransomware_linux_ransomexx_d", "SigmaRansomwareLinuxRansomexxD", "9c9aa63a-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Ransomexx D", kFamilies211, {}, true},
    {222, "sigma_ransomware_linux_redalert_b", "SigmaRansomwareLinuxRedalertB", "9c4cae30-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux RedAlert B", kFamilies212, {}, true},
    {223, "sigma_ransomware_linux_revil_b", "SigmaRansomwareLinuxRevilB", "95f705f8-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux REvil B", kFamilies213, {}, true},
    {224, "sigma_ransomware_linux_royal_b", "SigmaRansomwareLinuxRoyalB", "a3c1e162-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Royal B", kFamilies214, {}, true},
    {225, "sigma_ransomware_linux_trigona_b", "SigmaRansomwareLinuxTrigonaB", "a56d896c-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Trigona B", kFamilies215, {}, true},
    {226, "sigma_ransomware_linux_vicesociety_b", "SigmaRansomwareLinuxVicesocietyB", "9cba5804-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux ViceSociety B", kFamilies216, {}, true},
    {227, "sigma_ransomware_tellyouthepass", "SigmaRansomwareTellyouthepass", "94978958-99cc-11ee-aa09-080027990900", 50, "Linux TellYouThePass", kFamilies217, {}, true},
    {228, "sigma_rat_linux_gobrat_b", "SigmaRatLinuxGobratB", "a5623e68-99cc-11ee-aa09-080027990900", 65, "RAT Linux GobRAT B", kFamilies218, {}, true},
    {229, "sigma_rat_linux_habitsrat_b", "SigmaRatLinuxHabitsratB", "94a59250-99cc-11ee-aa09-080027990900", 100, "RAT Linux HabitsRAT B", kFamilies219, {}, true},
    {230, "sigma_rat_linux_hiatusrat_b", "SigmaRatLinuxHiatusratB", "a60d870a-99cc-11ee-aa09-080027990900", 28, "RAT Linux HiatusRAT B", kFamilies220, {}, true},
    {231, "sigma_rat_linux_manjusaka_b", "SigmaRatLinuxManjusakaB", "9c393184-99cc-11ee-aa09-080027990900", 100, "RAT Linux Manjusaka B", kFamilies221, {}, true},
    {232, "sigma_rat_linux_namo_b", "SigmaRatLinuxNamoB", "97692b0a-99cc-11ee-aa09-080027990900", 81, "RAT Linux Namo B", kFamilies222, {}, true},
    {233, "sigma_rat_linux_wellmess_b", "SigmaRatLinuxWellmessB", "94b01126-99cc-11ee-aa09-080027990900", 100, "RAT Linux Wellmess B", kFamilies223, {}, true},
    {234, "sigma_research_linux_cve_2022_30137_d", "SigmaResearchLinuxCve202230137D", "9a5a18ec-99cc-11ee-aa09-080027990900", 10, "Research Linux CVE-2022-30137 D", kFamilies224, {}, true},
    {235, "sigma_research_linux_cve_2022_35914_b", "SigmaResearchLinuxCve202235914B", "9cbeab70-99cc-11ee-aa09-080027990900", 20, "Research Linux CVE-2022-35914 B", kFamilies225, {}, true},
    {236, "sigma_research_linux_cve_2022_35914_d", "SigmaResearchLinuxCve202235914D", "9d3e31ba-99cc-11ee-aa09-080027990900", 81, "Research Linux CVE-2022-35914 D", kFamilies226, {}, true},
    {237, "sigma_research_linux_cve_2022_35914_f", "SigmaResearchLinuxCve202235914F", "9db6c17a-99cc-11ee-aa09-080027990900", 15, "Research Linux CVE-2022-35914 F", kFamilies227, {}, true},
    {238, "sigma_rootkit_skidmap", "SigmaRootkitSkidmap", "93dcba2e-99cc-11ee-aa09-080027990900", 81, "Linux SkidMap Rootkit", kFamilies228, {}, true},
    {239, "sigma_rootkit_umbreon", "SigmaRootkitUmbreon", "a5f5d9c0-99cc-11ee-aa09-080027990900", 81, "Linux Umbreon Rootkit", kFamilies229, {}, true},
    {240, "sigma_rota_jakiro", "SigmaRotaJakiro", "32ba026d-b61c-419c-87c6-a77bc862eb91", 20, "Linux RotaJakiro", {}, {}, true},
    {241, "sigma_ssh_keygen_shared_library_privesc", "SigmaSshKeygenSharedLibraryPrivesc", "c02c6ac3-7e12-49a8-8176-a63b07d52c69", 1, "Arbitrary code execution via ssh-keygen", {}, {}, true},
    {242, "sigma_systemd_service_started", "SigmaSystemdServiceStarted", "484ac956-99cd-11ee-984b-080027990900", 0, "Systemd service started", kFamilies232, kMitre232, true},
    {243, "sigma_t1003_os_credential_dumping", "SigmaT1003OsCredentialDumping", "c9891cc8-3437-430b-80c5-a96d7d26c3fe", 65, "T1003 - OS Credential Dumping", kFamilies233, kMitre233, true},
    {244, "sigma_t1007_system_service_discovery_init_scripts", "SigmaT1007SystemServiceDiscoveryInitScripts", "4211f140-99cd-11ee-984b-080027990900", 10, "T1007 - System Service Discovery - init scripts", kFamilies234, kMitre234, true},
    {245, "sigma_t1007_system_service_discovery_systemctl", "SigmaT1007SystemServiceDiscoverySystemctl", "41548074-99cd-11ee-984b-080027990900", 10, "T1007 - System Service Discovery via systemctl", kFamilies235, kMitre235, true},
    {246, "sigma_t1007_system_service_service_utility", "SigmaT1007SystemServiceServiceUtility", "418cce34-99cd-11ee-984b-080027990900", 28, "T1007 - System Service Discovery via service utility", kFamilies236, kMitre236, true},
    {247, "sigma_t1010_application_window_discovery", "SigmaT1010ApplicationWindowDiscovery", "44d635da-99cd-11ee-984b-080027990900", 10, "T1010 - Application Window Discovery", kFamilies237, kMitre237, true},
    {248, "sigma_t1016_system_network_configuration_discovery_arp", "SigmaT1016SystemNetworkConfigurationDiscoveryArp", "46b03b76-99cd-11ee-984b-080027990900", 10, "T1016 - System Network Configuration Discovery - arp", kFamilies238, kMitre238, true},
    {249, "sigma_t1018_remote_system_discovery_arp", "SigmaT1018RemoteSystemDiscoveryArp", "5fc097cb-db46-4b1d-a9e9-a7563161a94e", 0, "T1018 - Remote System Discovery - arp", kFamilies239, kMitre239, true},
    {250, "sigma_t1018_remote_system_discovery_etc_hosts", "SigmaT1018RemoteSystemDiscoveryEtcHosts", "41a4d86c-99cd-11ee-984b-080027990900", 1, "T1018 - Remote System Discovery - /etc/hosts", kFamilies240, kMitre240, true},
    {251, "sigma_t1018_remote_system_discovery_ip_neighbour", "SigmaT1018RemoteSystemDiscoveryIpNeighbour", "7d0e5a23-9f7e-4c31-b10c-d3e8b7b5788f", 1, "Remote System Discovery - ip neighbour", {}, kMitre241, true},
    {252, "sigma_t1033_system_owner_user_discovery_commands", "SigmaT1033SystemOwnerUserDiscoveryCommands", "465a4f90-99cd-11ee-984b-080027990900", 10, "T1033 - System Owner/User Discovery - Commands", kFamilies242, kMitre242, true},
    {253, "sigma_t1033_system_owner_user_discovery_global", "SigmaT1033SystemOwnerUserDiscoveryGlobal", "46505350-99cd-11ee-984b-080027990900", 0, "T1033 - System Owner/User Discovery Global Utils", kFamilies243, kMitre243, true},
    {254, "sigma_t1033_system_owner_user_discovery_rare_utils", "SigmaT1033SystemOwnerUserDiscoveryRareUtils", "90a71e17-f714-43fb-a173-72bd295b4860", 28, "T1033 - System Owner/User Discovery - Rarely Used Utils", kFamilies244, kMitre244, true},
    {255, "sigma_t1036_005_masquerading_match_legitimate_name_or_location", "SigmaT1036005MasqueradingMatchLegitimateNameOrLocation", "47fbddb4-99cd-11ee-984b-080027990900", 0, "T1036.005 - Masquerading Match Legitimate Name or Location - Pseudo Relative Path", kFamilies245, kMitre245, true},
    {256, "sigma_t1036_006_masquerading_space_after_filename", "SigmaT1036006MasqueradingSpaceAfterFilename", "439d1d6e-99cd-11ee-984b-080027990900", 28, "T1036.006 - Masquerading Space after Filename", kFamilies246, kMitre246, true},
    {257, "sigma_t1037_004_rc_scripts", "SigmaT1037004RcScripts", "c33f3d80-5f04-419b-a13a-854d1cbdbf3a", 35, "Boot or Logon RC Initialization Scripts Modification", {}, kMitre247, true},
    {258, "sigma_t1037_init_d_scripts", "SigmaT1037InitDScripts", "44b42760-99cd-11ee-984b-080027990900", 28, "T1037 - Boot or Logon Initialization Scripts - /etc/init.d", kFamilies248, kMitre248, true},
    {259, "sigma_t1037_systemd_generators", "SigmaT1037SystemdGenerators", "68f0406e-b774-4a44-bcc9-b2a56b987987", 30, "T1037 - Boot or Logon Initialization Scripts - systemd generators", kFamilies249, kMitre249, true},
    {260, "sigma_t1040_network_sniffing", "SigmaT1040NetworkSniffing", "46837df2-99cd-11ee-984b-080027990900", 30, "T1040 - Network Sniffing", kFamilies250, kMitre250, true},
    {261, "sigma_t1046_network_service_discovery", "SigmaT1046NetworkServiceDiscovery", "44e8ec0c-99cd-11ee-984b-080027990900", 81, "T1046 - Network Service Discovery", kFamilies251, kMitre251, true},
    {262, "sigma_t1048_exfiltration_over_alternative_protocol", "SigmaT1048ExfiltrationOverAlternativeProtocol", "46a4b03a-99cd-11ee-984b-080027990900", std::nullopt, "T1048 - Exfiltration Over Alternative Protocol", kFamilies252, kMitre252, true},
    {263, "sigma_t1053_002_lnx_at_command", "SigmaT1053002LnxAtCommand", "d2d642d7-b393-43fe-bae4-e81ed5915c4b", 20, "Scheduled Task/Job At", {}, kMitre253, true},
    {264, "sigma_t1053_003_scheduled_task_job_cron_systemctl", "SigmaT1053003ScheduledTaskJobCronSystemctl", "4a8a3f1c-99cd-11ee-984b-080027990900", 30, "T1053.003 - Scheduled Task/Job Cron Systemctl", kFamilies254, kMitre254, true},
    {265, "sigma_t1053_006_scheduled_task_job_timer", "SigmaT1053006ScheduledTaskJobTimer", "460376ca-99cd-11ee-984b-080027990900", 30, "T1053.006 - Scheduled Task/Job - Timer", kFamilies255, kMitre255, true},
    {266, "sigma_t1057_process_discovery", "SigmaT1057ProcessDiscovery", "44c960c6-99cd-11ee-984b-080027990900", 0, "T1057 - Process Discovery", kFamilies256, kMitre256, true},
    {267, "sigma_t1069_001_permission_groups_discovery_local_groups", "SigmaT1069001PermissionGroupsDiscoveryLocalGroups", "4244bda0-99cd-11ee-984b-080027990900", 5, "T1069.001 - Permission Groups Discovery Local Groups", kFamilies257, kMitre257, true},
    {268, "sigma_t1069_002_permission_groups_discovery_domain_groups", "SigmaT1069002PermissionGroupsDiscoveryDomainGroups", "418a4682-99cd-11ee-984b-080027990900", 30, "T1069.002 - Permission Groups Discovery Domain Groups", kFamilies258, kMitre258, true},
    {269, "sigma_t1070_002_indicator_removal_on_host_clear_linux_or_mac_system_logs", "SigmaT1070002IndicatorRemovalOnHostClearLinuxOrMacSystemLogs", "4992a5b8-99cd-11ee-984b-080027990900", std::nullopt, "T1070.002 - Indicator Removal on Host Clear Linux or Mac System Logs", kFamilies259, kMitre259, true},
    {270, "sigma_t1070_003_indicator_removal_on_host_clear_command_history_file_removal", "SigmaT1070003IndicatorRemovalOnHostClearCommandHistoryFileRemoval", "41505c9c-99cd-11ee-984b-080027990900", 20, "T1070.003 - Indicator Removal on Host Clear Command History (File Removal)", kFamilies260, kMitre260, true},
    {271, "sigma_t1070_003_indicator_removal_on_host_clear_command_history_histfile_destruction", "SigmaT1070003IndicatorRemovalOnHostClearCommandHistoryHistfileDestruction", "469acb10-99cd-11ee-984b-080027990900", 20, "T1070.003 - Indicator Removal on Host Clear Command History - Histfile Destruction", kFamilies261, kMitre261, true},
    {272, "sigma_t1070_004_delete_filesystem", "SigmaT1070004DeleteFilesystem", "d550de96-4c7f-442c-bdb0-1e691a43f40d", 81, "T1070.004 - Filesystem root deletion", kFamilies262, kMitre262, true},
    {273, "sigma_t1070_004_indicator_removal_on_host_file_deletion_shred", "SigmaT1070004IndicatorRemovalOnHostFileDeletionShred", "4929f3ce-99cd-11ee-984b-080027990900", 20, "T1070.004 - Indicator Removal on Host File Deletion - Shred", kFamilies263, kMitre263, true},
    {274, "sigma_t1078_002_valid_accounts_domain_accounts_b", "SigmaT1078002ValidAccountsDomainAccountsB", "47c3d306-99cd-11ee-984b-080027990900", 0, "T1078.002 - Valid Accounts Domain Accounts", kFamilies264, kMitre264, true},
    {275, "sigma_t1082_system_information_discovery_commands", "SigmaT1082SystemInformationDiscoveryCommands", "47425efc-99cd-11ee-984b-080027990900", std::nullopt, "T1082 - System Information Discovery Commands", kFamilies265, kMitre265, true},
    {276, "sigma_t1082_system_information_discovery_h", "SigmaT1082SystemInformationDiscoveryH", "4717d11e-99cd-11ee-984b-080027990900", 28, "T1082 - System Information Discovery sys/dmi", kFamilies266, kMitre266, true},
    {277, "sigma_t1082_system_information_discovery_proc_files", "SigmaT1082SystemInformationDiscoveryProcFiles", "477bceb2-99cd-11ee-984b-080027990900", 1, "T1082 - System Information Discovery (Proc or Sys File Read)", kFamilies267, kMitre267, true},
    {278, "sigma_t1087_001_account_discovery_local_account_commands", "SigmaT1087001AccountDiscoveryLocalAccountCommands", "45be9258-99cd-11ee-984b-080027990900", 1, "T1087.001 - Account Discovery Local Account Commands", kFamilies268, kMitre268, true},
    {279, "sigma_t1087_001_account_discovery_local_account_getent", "SigmaT1087001AccountDiscoveryLocalAccountGetent", "45a722e4-99cd-11ee-984b-080027990900", 30, "T1087.001 - Account Discovery Local Account Getent", kFamilies269, kMitre269, true},
    {280, "sigma_t1087_002_account_discovery_domain_account", "SigmaT1087002AccountDiscoveryDomainAccount", "4152174e-99cd-11ee-984b-080027990900", 30, "T1087.002 - Account Discovery Domain Account", kFamilies270, kMitre270, true},
    {281, "sigma_t1090_001_proxy_internal_proxy_apt_conf", "SigmaT1090001ProxyInternalProxyAptConf", "47a390aa-99cd-11ee-984b-080027990900", 30, "T1090.001 - Proxy Internal Proxy APT conf proxy", kFamilies271, kMitre271, true},
    {282, "sigma_t1095_non_application_layer_protocol_libpcap", "SigmaT1095NonApplicationLayerProtocolLibpcap", "46ab968e-99cd-11ee-984b-080027990900", 15, "T1095 - Non-Application Layer Protocol libpcap usage", kFamilies272, kMitre272, true},
    {283, "sigma_t1098_004_account_manipulation_ssh_authorized_keys", "SigmaT1098004AccountManipulationSshAuthorizedKeys", "4262680a-99cd-11ee-984b-080027990900", 35, "T1098.004 - Account Manipulation SSH Authorized Keys", kFamilies273, kMitre273, true},
    {284, "sigma_t1105_ingress_tool_transfer", "SigmaT1105IngressToolTransfer", "421d0a4e-99cd-11ee-984b-080027990900", 10, "T1105 - Ingress Tool Transfer Binaries", kFamilies274, kMitre274, true},
    {285, "sigma_t1105_ingress_tool_transfer_ssh", "SigmaT1105IngressToolTransferSsh", "491f3bfa-99cd-11ee-984b-080027990900", 10, "T1105 - Ingress Tool Transfer SSH", kFamilies275, kMitre275, true},
    {286, "sigma_t1119_automated_collection", "SigmaT1119AutomatedCollection", "45c95ca6-99cd-11ee-984b-080027990900", 15, "T1119 - Automated Collection Proc Info", kFamilies276, kMitre276, true},
    {287, "sigma_t1119_automated_collection_files", "SigmaT1119AutomatedCollectionFiles", "468f1220-99cd-11ee-984b-080027990900", 10, "T1119 - Automated Collection Files", kFamilies277, kMitre277, true},
    {288, "sigma_t1132_001_data_encoding_standard_encoding", "SigmaT1132001DataEncodingStandardEncoding", "45831430-99cd-11ee-984b-080027990900", 15, "T1132.001 - Data Encoding Standard Encoding", kFamilies278, kMitre278, true},
    {289, "sigma_t1135_network_share_discovery", "SigmaT1135NetworkShareDiscovery", "4680b5fe-99cd-11ee-984b-080027990900", 0, "T1135 - Network Share Discovery", kFamilies279, kMitre279, true},
    {290, "sigma_t1136_002_create_account_domain_account", "SigmaT1136002CreateAccountDomainAccount", "413bb33c-99cd-11ee-984b-080027990900", 30, "T1136.002 - Create Account Domain Account", kFamilies280, kMitre280, true},
    {291, "sigma_t1140_deobfuscate_decode_files_or_information", "SigmaT1140DeobfuscateDecodeFilesOrInformation", "421013de-99cd-11ee-984b-080027990900", 20, "T1140 - Deobfuscate/Decode Files or Information", kFamilies281, kMitre281, true},
    {292, "sigma_t1189_drive_by_compromise", "SigmaT1189DriveByCompromise", "4a5d52f4-99cd-11ee-984b-080027990900", 15, "T1189 - Drive-by Compromise", kFamilies282, kMitre282, true},
    {293, "sigma_t1222_002_file_and_directory_permissions_modification", "SigmaT1222002FileAndDirectoryPermissionsModification", "4862696c-99cd-11ee-984b-080027990900", std::nullopt, "T1222.002 - File and Directory Permissions Modification Linux and Mac File and Directory Permissions Modification", kFamilies283, kMitre283, true},
    {294, "sigma_t1518_001_software_discovery_security_software_discovery_clamav", "SigmaT1518001SoftwareDiscoverySecuritySoftwareDiscoveryClamav", "44e6670c-99cd-11ee-984b-080027990900", 10, "T1518.001 - Software Discovery Security Software Discovery ClamAV", kFamilies284, kMitre284, true},
    {295, "sigma_t1518_001_software_discovery_security_software_discovery_getenforce", "SigmaT1518001SoftwareDiscoverySecuritySoftwareDiscoveryGetenforce", "45363f84-99cd-11ee-984b-080027990900", 10, "T1518.001 - Software Discovery Security Software Discovery - SELinux getenforce", kFamilies285, kMitre285, true},
    {296, "sigma_t1518_001_software_discovery_security_software_discovery_selinux_files", "SigmaT1518001SoftwareDiscoverySecuritySoftwareDiscoverySelinuxFiles", "498313dc-99cd-11ee-984b-080027990900", 15, "T1518.001 - Software Discovery Security Software Discovery Selinux Files", kFamilies286, kMitre286, true},
    {297, "sigma_t1518_software_discovery_package_managers", "SigmaT1518SoftwareDiscoveryPackageManagers", "46f5a670-99cd-11ee-984b-080027990900", 5, "T1518 - Software Discovery Package Managers", kFamilies287, kMitre287, true},
    {298, "sigma_t1518_software_discovery_ps", "SigmaT1518SoftwareDiscoveryPs", "45fa5522-99cd-11ee-984b-080027990900", 0, "T1518 - Software Discovery PS", kFamilies288, kMitre288, true},
    {299, "sigma_t1525_implant_internal_image", "SigmaT1525ImplantInternalImage", "65298a7b-e6df-4a52-8963-a5338295e667", 20, "Implant Internal Container Image", kFamilies289, kMitre289, true},
    {300, "sigma_t1543_002_create_or_modify_system_process_systemd_service", "SigmaT1543002CreateOrModifySystemProcessSystemdService", "42786a24-99cd-11ee-984b-080027990900", std::nullopt, "T1543.002 - Create or Modify System Process Systemd Service", kFamilies290, kMitre290, true},
    {301, "sigma_t1547_006_boot_or_logon_autostart_execution_kernel_modules_and_extensions", "SigmaT1547006BootOrLogonAutostartExecutionKernelModulesAndExtensions", "41c5f2a4-99cd-11ee-984b-080027990900", 5, "T1547.006 - Boot or Logon Autostart Execution Kernel Modules and Extensions", kFamilies291, kMitre291, true},
    {302, "sigma_t1548_001_abuse_elevation_control_mechanism_setuid_and_setgid_chmod", "SigmaT1548001AbuseElevationControlMechanismSetuidAndSetgidChmod", "428556e4-99cd-11ee-984b-080027990900", 5, "T1548.001 - Abuse Elevation Control Mechanism Setuid and Setgid", kFamilies292, kMitre292, true},
    {303, "sigma_t1552_004_unsecured_credentials_private_keys", "SigmaT1552004UnsecuredCredentialsPrivateKeys", "4267cb56-99cd-11ee-984b-080027990900", 10, "T1552.004 - Unsecured Credentials Private Keys", kFamilies293, kMitre293, true},
    {304, "sigma_t1553_004_subvert_trust_controls_install_root_certificate", "SigmaT1553004SubvertTrustControlsInstallRootCertificate", "43baff78-99cd-11ee-984b-080027990900", 10, "T1553.004 - Subvert Trust Controls Install Root Certificate", kFamilies294, kMitre294, true},
    {305, "sigma_t1560_001_archive_collected_data_archive_via_utility", "SigmaT1560001ArchiveCollectedDataArchiveViaUtility", "4290c4fc-99cd-11ee-984b-080027990900", 0, "T1560.001 - Archive Collected Data Archive via Utility", kFamilies295, kMitre295, true},
    {306, "sigma_t1562_001_impair_defenses_disable_or_modify_tools_disable_logs", "SigmaT1562001ImpairDefensesDisableOrModifyToolsDisableLogs", "43a0b640-99cd-11ee-984b-080027990900", 30, "T1562.001 - Impair Defenses Disable or Modify Tools - Stop Logging", kFamilies296, kMitre296, true},
    {307, "sigma_t1562_001_impair_defenses_disable_or_modify_tools_kill", "SigmaT1562001ImpairDefensesDisableOrModifyToolsKill", "43b1bb2a-99cd-11ee-984b-080027990900", 5, "T1562.001 - Impair Defenses Disable or Modify Tools - Kill", kFamilies297, kMitre297, true},
    {308, "sigma_t1562_001_impair_defenses_disable_or_modify_tools_selinux_disable", "SigmaT1562001ImpairDefensesDisableOrModifyToolsSelinuxDisable", "43bd7cb2-99cd-11ee-984b-080027990900", 50, "T1562.001 - Impair Defenses Disable or Modify Tools - SELinux process", kFamilies298, kMitre298, true},
    {309, "sigma_t1562_006_impair_defenses_indicator_blocking", "SigmaT1562006ImpairDefensesIndicatorBlocking", "44be6662-99cd-11ee-984b-080027990900", 10, "T1562.006 - Impair Defenses Indicator Blocking", kFamilies299, kMitre299, true},
    {310, "sigma_t1563_001_remote_service_session_hijacking_ssh_hijacking", "SigmaT1563001RemoteServiceSessionHijackingSshHijacking", "46a718c0-99cd-11ee-984b-080027990900", 15, "T1563.001 - Remote Service Session Hijacking SSH Hijacking", kFamilies300, kMitre300, true},
    {311, "sigma_t1564_hide_artifacts_mktemp", "SigmaT1564HideArtifactsMktemp", "42a14be2-99cd-11ee-984b-080027990900", 0, "T1564 - Hide Artifacts - mktemp", kFamilies301, kMitre301, true},
    {312, "sigma_t1570_lateral_tool_transfer_external_devices", "SigmaT1570LateralToolTransferExternalDevices", "49104226-99cd-11ee-984b-080027990900", 5, "T1570 - Lateral Tool Transfer - External Devices", kFamilies302, kMitre302, true},
    {313, "sigma_t1614_system_location_discovery", "SigmaT1614SystemLocationDiscovery", "45338dd4-99cd-11ee-984b-080027990900", 1, "T1614 - System Location Discovery", kFamilies303, kMitre303, true},
    {314, "sigma_trojan_abcbot", "SigmaTrojanAbcbot", "97a18fcc-99cc-11ee-aa09-080027990900", 35, "Trojan Linux Abcbot", kFamilies304, {}, true},
    {315, "sigma_trojan_decoydog", "SigmaTrojanDecoydog", "00b4abc3-105a-452d-8464-f4a4b59a1eb4", 50, "Linux DecoyDog Trojan", kFamilies305, {}, true},
    {316, "sigma_trojan_downloader_generic_download", "SigmaTrojanDownloaderGenericDownload", "9f4ef926-99cc-11ee-aa09-080027990900", 65, "Generic Linux Trojan Downloader - Downloads", kFamilies306, {}, true},
    {317, "sigma_trojan_downloader_generic_exec", "SigmaTrojanDownloaderGenericExec", "9ec2804a-99cc-11ee-aa09-080027990900", 65, "Generic Linux Trojan Downloader - Exec", kFamilies307, {}, true},
    {318, "sigma_trojan_drovorub", "SigmaTrojanDrovorub", "972bbb44-99cc-11ee-aa09-080027990900", 40, "Trojan Linux Drovorub", kFamilies308, {}, true},
    {319, "sigma_trojan_evilgnome", "SigmaTrojanEvilgnome", "93b88bae-99cc-11ee-aa09-080027990900", 100, "Linux EvilGnome Trojan", kFamilies309, {}, true},
    {320, "sigma_trojan_fontonlake", "SigmaTrojanFontonlake", "9506cf2a-99cc-11ee-aa09-080027990900", 35, "Linux FontOnLake Trojan", kFamilies310, {}, true},
    {321, "sigma_trojan_generic_linux_deb", "SigmaTrojanGenericLinuxDeb", "a62cd808-99cc-11ee-aa09-080027990900", 65, "Linux Deb Trojan", kFamilies311, {}, true},
    {322, "sigma_trojan_generic_linux_dropperbc", "SigmaTrojanGenericLinuxDropperbc", "9b5b1fc0-99cc-11ee-aa09-080027990900", 65, "Trojan DropperBC", kFamilies312, {}, true},
    {323, "sigma_trojan_generic_linux_proot", "SigmaTrojanGenericLinuxProot", "a634f984-99cc-11ee-aa09-080027990900", 65, "Trojan Linux PRoot", kFamilies313, {}, true},
    {324, "sigma_trojan_generic_linux_uaparserjs", "SigmaTrojanGenericLinuxUaparserjs", "95e07a40-99cc-11ee-aa09-080027990900", 65, "Trojan-Downloader Linux UAParserJS B", kFamilies314, {}, true},
    {325, "sigma_trojan_hellobot", "SigmaTrojanHellobot", "9e8df640-99cc-11ee-aa09-080027990900", 65, "Linux HelloBot Trojan", kFamilies315, {}, true},
    {326, "sigma_trojan_hiddenwasp", "SigmaTrojanHiddenwasp", "93cacaf8-99cc-11ee-aa09-080027990900", 35, "Linux HiddenWasp Trojan", kFamilies316, {}, true},
    {327, "sigma_trojan_hivecia", "SigmaTrojanHivecia", "9d952b78-99cc-11ee-aa09-080027990900", 65, "Linux HiveCIA Trojan", kFamilies317, {}, true},
    {328, "sigma_trojan_industroyer", "SigmaTrojanIndustroyer", "98629a50-99cc-11ee-aa09-080027990900", 35, "Linux Industroyer Trojan", kFamilies318, {}, true},
    {329, "sigma_trojan_kinsing", "SigmaTrojanKinsing", "97341afa-99cc-11ee-aa09-080027990900", 65, "Linux Trojan Kinsing", kFamilies319, {}, true},
    {330, "sigma_trojan_lightning", "SigmaTrojanLightning", "9bc7eccc-99cc-11ee-aa09-080027990900", 65, "Linux Lightning Trojan", kFamilies320, {}, true},
    {331, "sigma_trojan_openssh", "SigmaTrojanOpenssh", "a578b918-99cc-11ee-aa09-080027990900", 65, "Linux OpenSSH Trojan", kFamilies321, {}, true},
    {332, "sigma_trojan_perfc", "SigmaTrojanPerfc", "a49266ca-99cc-11ee-aa09-080027990900", 65, "Linux Perfc Trojan", kFamilies322, {}, true},
    {333, "sigma_trojan_shikitega", "SigmaTrojanShikitega", "9b5bf2f6-99cc-11ee-aa09-080027990900", 35, "Linux Shikitega Trojan", kFamilies323, {}, true},
    {334, "sigma_trojan_trickbot", "SigmaTrojanTrickbot", "94a85c7e-99cc-11ee-aa09-080027990900", 30, "Linux Trickbot Trojan", kFamilies324, {}, true},
    {335, "sigma_web_content_manipulation", "SigmaWebContentManipulation", "f95bcc6a-437a-483c-b8ef-b588e24ddf74", 7, "Web content manipulation", {}, kMitre325, true},
    {336, "writes_to_cron_files", "WritesToCronFiles", "", 60, "Write to files read and executed by crond daemon", {}, kMitre326, false},
    {337, "cryptor_files_manipulation", "CryptorFilesManipulation", "", std::nullopt, "Detected file cryptor: encrypts and renames files in the system", {}, kMitre327, false},
    {338, "pkexec_cve_2021_4034", "PkexecCve20214034", "", std::nullopt, "Detected privilege escalation with pkexec CVE 2021-4034", {}, kMitre328, false},
    {339, "suspicious_envs", "SuspiciousEnvs", "", 10, "SUID process has set a security environment variable that is supposed to be empty", {}, kMitre329, false},
    {340, "suspected_reverse_shell", "SuspectedReverseShell", "", 60, "Suspected reverse shell activity: possibly executes commands received from the network", {}, kMitre330, false},
    {341, "write_exec_mem", "WriteExecMem", "", std::nullopt, "Process allocated writable and executable memory region", {}, kMitre331, false},
    {342, "vermilion_strike", "VermilionStrike", "", 100, "Vermilion Strike DNS communication", {}, kMitre332, false},
    {343, "ld_cache_modification", "LdCacheModification", "", 20, "Detected modification of loader config files", {}, kMitre333, false},
    {344, "ssh_bruteforce_attempts", "SshBruteforceAttempts", "", std::nullopt, "Detected many outgoing connections to common SSH ports - possible bruteforce", {}, kMitre334, false},
    {345, "self_delete_binary", "SelfDeleteBinary", "", 60, "Process removes its own image", {}, kMitre335, false},
    {346, "upx_environ", "UpxEnviron", "", 60, "Detected launch of UPX packed binary", {}, kMitre336, false},
    {347, "special_test_sig", "SpecialTestSig", "", 900, "Special signature for testing", {}, kMitre337, false},
    {348, "illegitimate_libs_owerwrite", "IllegitimateLibsOwerwrite", "", 80, "Detected overwrite of system library files", {}, kMitre338, false},
    {349, "userland_symbol_hook", "UserlandSymbolHook", "", 60, "A process is using hooked system library functions", {}, kMitre339, false},
    {350, "run_from_tmpfs", "RunFromTmpfs", "", 5, "A binary is launched from tmpfs", {}, kMitre340, false},
    {351, "base64_shell", "Base64Shell", "", 40, "Shell spawned with base64 decoded payload", {}, kMitre341, false},
    {352, "mitre_t1105_ingress_tool_transfer", "MitreT1105IngressToolTransfer", "", 30, "Transfer of tools or other files from an external source", {}, kMitre342, false},
    {353, "curl_shell_group", "CurlShellGroup", "", std::nullopt, "Shell spawned in the same group with network utilities", {}, kMitre343, false},
    {354, "ld_preload", "LdPreload", "", std::nullopt, "A process is launched with LD_PRELOAD environmental variable which might be used by threat actors for code injection", {}, kMitre344, false},
};

static_assert(std::size(kSignatures) == kBuiltinSignatureCount);

}  // namespace

std::span<const SignatureIdentity> builtin_signatures() { return kSignatures; }

}  // namespace zoral::plugins::catalogue
