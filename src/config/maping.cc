/*
 * Holds the built-in department table and lays the settings file's departments over a copy of it,
 * so the table itself stays unchanged between calls. Keys are compared as exact text, which works
 * because DecodeConf has already turned the file's GUIDs to upper case.
 */
#include "config/maping.h"

namespace jss::config {

// New keys must be upper case. A GUID listed twice still compiles, but only one of its rows takes
// effect; several GUIDs may share a group, as with hr-members.
const std::map<std::string, std::string, std::less<>> DepartmentsJira = {
    {"B47D24F3-A24F-452F-8D9C-30A3C54BE765", "qlik-members"},
    {"E060F3E5-AAC2-4850-A714-5E799D71CE52", "okp7-members"},
    {"2A07034D-6406-4BE5-8971-0AD42C313FDA", "finance-members"},
    {"81ECCD29-8393-4057-8160-034177719EF0", "sales-members"},
    {"3B6A1437-F0CB-11E0-8345-00155DD29113", "off-members"},
    {"D18B78BF-2CFB-40C8-BD6A-3BE47A765794", "it-members"},
    {"F6722D9B-903E-11EF-9707-005056927DB4", "okp1-members"},
    {"19FBB3BB-3822-4FC5-8797-19FD05F21AED", "okp2-members"},
    {"82E19CA3-1F59-4661-951A-24655AD2BB00", "okp3-members"},
    {"3AB7F9C9-545B-46FA-9CB6-F933E48A9438", "okp4-members"},
    {"10436FD7-0A98-4B5C-B995-F5CBCF3DFDC7", "okp5-members"},
    {"462E4ABA-1E71-4A67-8F13-80B2D8564E0E", "okp6-members"},
    {"A415D7C9-C45A-4A8A-85BC-46C749010C4D", "okp8-members"},
    {"1FCC80D1-27F3-45C9-8CFB-360EBEECFB20", "sales-members"},
    {"A6A0C65E-3F36-40A4-AC0F-F44E74EDADCA", "oskk-members"},
    {"D871B4B1-A857-4372-AB3F-A6C09465142B", "okp5-members"},
    {"9F2C709F-276D-48D6-A225-11DB5ADD91FB", "it-group"},
    {"C4EA574D-FF7B-41BA-B2CF-0B3A62CA304A", "okp10-members"},
    {"6525F5B3-ED07-46CC-B290-800B43DDE54D", "okp4-members"},
    {"21BEB05C-A9A0-405D-92AD-E17160EFFA18", "okp6-members"},
    {"909EC8C0-D456-444D-A108-DC797AD08633", "hr-members"},
    {"162BAC86-E167-44C6-8F3F-B9BFC216D119", "hr-members"},
    {"4246288A-62D8-4BE2-9B7E-95AD9922AA44", "pmo-members"},
    {"7659F316-354A-11EF-9707-005056927DB4", "amo-members"},
    {"9680487F-D7E7-4B97-B036-DA60CB66AFFE", "otr-members"},
    {"B604B5DD-0DF7-11F0-9708-005056927DB4", "orps1-members"},
    {"4BDB2BE2-63D8-11F0-9708-005056927DB4", "okp12-members"},
    {"791B539A-E93D-11EF-9708-005056927DB4", "dweb-members"},
    {"579BE263-C15C-11F0-9708-005056927DB4", "okp13-members"},
};

TextMapping DepartmentsOf(const GlobalConf& g) {
  TextMapping table = DepartmentsJira;
  // Assignment through [] both adds and replaces, where insert would keep the built-in group. A
  // file can redirect a department but not remove one, since CheckDepartments refuses an empty
  // group.
  for (const auto& [guid, group] : g.Departments) table[guid] = group;
  return table;
}

}  // namespace jss::config
