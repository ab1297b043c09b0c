#!/usr/bin/env python3
"""Writes a synthetic staff file: realistic Cyrillic names, department GUIDs
from the built-in table and unknown ones, every status and date kind.

usage: gen_staff.py OUT ROWS [TODAY]   (TODAY as YYYY-MM-DD, default: local today)
"""
import datetime
import random
import sys
import uuid

KNOWN = [
    "B47D24F3-A24F-452F-8D9C-30A3C54BE765", "E060F3E5-AAC2-4850-A714-5E799D71CE52",
    "2A07034D-6406-4BE5-8971-0AD42C313FDA", "81ECCD29-8393-4057-8160-034177719EF0",
    "3B6A1437-F0CB-11E0-8345-00155DD29113", "D18B78BF-2CFB-40C8-BD6A-3BE47A765794",
    "F6722D9B-903E-11EF-9707-005056927DB4", "19FBB3BB-3822-4FC5-8797-19FD05F21AED",
    "82E19CA3-1F59-4661-951A-24655AD2BB00", "3AB7F9C9-545B-46FA-9CB6-F933E48A9438",
    "10436FD7-0A98-4B5C-B995-F5CBCF3DFDC7", "462E4ABA-1E71-4A67-8F13-80B2D8564E0E",
    "A415D7C9-C45A-4A8A-85BC-46C749010C4D", "1FCC80D1-27F3-45C9-8CFB-360EBEECFB20",
    "A6A0C65E-3F36-40A4-AC0F-F44E74EDADCA", "D871B4B1-A857-4372-AB3F-A6C09465142B",
    "9F2C709F-276D-48D6-A225-11DB5ADD91FB", "C4EA574D-FF7B-41BA-B2CF-0B3A62CA304A",
    "6525F5B3-ED07-46CC-B290-800B43DDE54D", "21BEB05C-A9A0-405D-92AD-E17160EFFA18",
    "909EC8C0-D456-444D-A108-DC797AD08633", "162BAC86-E167-44C6-8F3F-B9BFC216D119",
    "4246288A-62D8-4BE2-9B7E-95AD9922AA44", "7659F316-354A-11EF-9707-005056927DB4",
    "9680487F-D7E7-4B97-B036-DA60CB66AFFE", "B604B5DD-0DF7-11F0-9708-005056927DB4",
    "4BDB2BE2-63D8-11F0-9708-005056927DB4", "791B539A-E93D-11EF-9708-005056927DB4",
    "579BE263-C15C-11F0-9708-005056927DB4",
]
SURNAMES = [
    ("Иванов", "ivanov"), ("Смирнов", "smirnov"), ("Кузнецов", "kuznetsov"), ("Попов", "popov"),
    ("Васильев", "vasilev"), ("Петров", "petrov"), ("Соколов", "sokolov"), ("Михайлов", "mikhailov"),
    ("Новиков", "novikov"), ("Фёдоров", "fedorov"), ("Морозов", "morozov"), ("Волков", "volkov"),
    ("Алексеев", "alekseev"), ("Лебедев", "lebedev"), ("Семёнов", "semenov"), ("Егоров", "egorov"),
    ("Павлов", "pavlov"), ("Козлов", "kozlov"), ("Степанов", "stepanov"), ("Николаев", "nikolaev"),
]
NAMES = [
    ("Александр", "a"), ("Дмитрий", "d"), ("Максим", "m"), ("Сергей", "s"), ("Андрей", "a"),
    ("Алексей", "a"), ("Артём", "a"), ("Илья", "i"), ("Кирилл", "k"), ("Михаил", "m"),
    ("Анна", "a"), ("Мария", "m"), ("Елена", "e"), ("Ольга", "o"), ("Наталья", "n"),
    ("Татьяна", "t"), ("Ирина", "i"), ("Екатерина", "e"), ("Светлана", "s"), ("Юлия", "yu"),
]
HEADER = "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n"


def main():
    out, rows = sys.argv[1], int(sys.argv[2])
    today = (datetime.date.fromisoformat(sys.argv[3]) if len(sys.argv) > 3
             else datetime.date.today())
    yesterday = today - datetime.timedelta(days=1)
    rnd = random.Random(20251215)
    unknown = [str(uuid.UUID(int=rnd.getrandbits(128))).upper() for _ in range(50)]

    def some_day():
        return (today - datetime.timedelta(days=rnd.randrange(1, 4000))).isoformat()

    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write(HEADER)
        for i in range(rows):
            surname, s_lat = rnd.choice(SURNAMES)
            name, n_lat = rnd.choice(NAMES)
            if name.endswith(("а", "я")) and surname.endswith("в"):
                surname += "а"
            login = f"{n_lat}.{s_lat}{i}"
            email = "n/a" if rnd.random() < 0.02 else f"{login}@example.com"
            guid = rnd.choice(unknown) if rnd.random() < 0.1 else rnd.choice(KNOWN)
            r = rnd.random()
            if r < 0.6:
                status, hired, fired = "Работает", (today.isoformat() if rnd.random() < 0.01 else some_day()), ""
            elif r < 0.95:
                status, hired = "Не работает", some_day()
                fired = yesterday.isoformat() if rnd.random() < 0.01 else some_day()
            else:
                status, hired, fired = rnd.choice(["Декрет", "", "Работает "]), some_day(), ""
            f.write(f"{surname};{name};{login};{email};{status};{hired};{fired};{guid}\n")


if __name__ == "__main__":
    main()
