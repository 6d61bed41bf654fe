<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR" sourcelanguage="en">
<context>
    <name>Announcer</name>
    <message>
        <source>Record deleted; the grid is empty</source>
        <translation>رديف حذف شد؛ جدول خالي است</translation>
    </message>
    <message>
        <source>Record deleted; 1 record left</source>
        <translation>رديف حذف شد؛ 1 رديف مانده</translation>
    </message>
    <message>
        <source>Record deleted; %1 records left</source>
        <translation>رديف حذف شد؛ %1 رديف مانده</translation>
    </message>
    <message>
        <source>New record</source>
        <translation>رديف جديد</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>ذخيره شد</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between two things told at once</comment>
        <translation>؛ </translation>
    </message>
    <message>
        <source>1 entry found</source>
        <translation>1 شماره پيدا شد</translation>
    </message>
    <message>
        <source>%1 entries found</source>
        <translation>%1 شماره پيدا شد</translation>
    </message>
</context>
<context>
    <name>ErrorHandler</name>
    <message>
        <source>An unknown error occurred</source>
        <translation>خطاي ناشناخته‌اي رخ داد</translation>
    </message>
</context>
<context>
    <name>FileGuard</name>
    <message>
        <source>%1: the entry was saved, but to make room for it the table&apos;s own rules (a REPLACE conflict clause or a trigger) deleted %2 other %3</source>
        <translation>%1: شماره ذخيره شد، اما قاعده‌هاي خود جدول (بند REPLACE يا يك تريگر) براي جاي آن %2 %3 ديگر را حذف كردند</translation>
    </message>
    <message>
        <source>entry</source>
        <translation>شماره</translation>
    </message>
    <message>
        <source>entries</source>
        <translation>شماره</translation>
    </message>
</context>
<context>
    <name>Launcher</name>
    <message>
        <source>The folder %1 could not be made.</source>
        <translation>پوشه %1 ساخته نشد.</translation>
    </message>
    <message>
        <source>%1 could not be started: %2</source>
        <translation>%1 اجرا نشد: %2</translation>
    </message>
    <message>
        <source>%1 create %2 failed.</source>
        <translation>فرمان %1 create %2 ناموفق بود.</translation>
    </message>
    <message>
        <source>A new, empty phone book was made for you:
%1
Everything you add is kept in that file.</source>
        <translation>يك دفترچه تلفن تازه و خالي براي شما ساخته شد:
%1
هر چه اضافه كنيد در همين فايل نگه داشته مي‌شود.</translation>
    </message>
    <message>
        <source>No phone book could be made in %1: %2</source>
        <translation>در %1 دفترچه تلفني ساخته نشد: %2</translation>
    </message>
    <message>
        <source>The phone book&apos;s folder %1 cannot be entered: %2</source>
        <translation>به پوشه دفترچه تلفن %1 نمي‌توان وارد شد: %2</translation>
    </message>
    <message>
        <source>%1 cannot be imported: %2
Nothing was written.</source>
        <translation>%1 را نمي‌توان وارد كرد: %2
چيزي نوشته نشد.</translation>
    </message>
    <message>
        <source>Import the contacts in %1 into the phone book?

%2</source>
        <translation>مخاطبان %1 به دفترچه تلفن وارد شوند؟

%2</translation>
    </message>
    <message>
        <source>The directory could not be written: %1</source>
        <translation>فهرست تلفن نوشته نشد: %1</translation>
    </message>
    <message>
        <source>The directory was written to %1; no program could be started to show it.</source>
        <translation>فهرست تلفن در %1 نوشته شد؛ برنامه‌اي براي نمايش آن اجرا نشد.</translation>
    </message>
    <message>
        <source>The phone book could not be synced: %1</source>
        <translation>دفترچه تلفن همگام نشد: %1</translation>
    </message>
    <message>
        <source>%1 ended abnormally</source>
        <translation>%1 به طور غيرعادي پايان يافت</translation>
    </message>
</context>
<context>
    <name>NewFile</name>
    <message>
        <source>%1 could not be made (%2)</source>
        <translation>%1 ساخته نشد (%2)</translation>
    </message>
    <message>
        <source>%1 was made, but its folder could not be written to the disk (%2)</source>
        <translation>%1 ساخته شد، اما پوشه آن روي ديسك نوشته نشد (%2)</translation>
    </message>
</context>
<context>
    <name>PhoneBookFile</name>
    <message>
        <source>the field %1 (declared %2) keeps a value that looks like a number as a number: 0912345678 is stored as %3, its leading zero lost. Declare it TEXT to keep what was typed</source>
        <translation>فيلد %1 (از نوع %2) مقداري را كه شبيه عدد است به صورت عدد نگه مي‌دارد: 0912345678 به صورت %3 ذخيره مي‌شود و صفر اول آن از دست مي‌رود. براي نگه داشتن آنچه تايپ شده، نوع آن را TEXT تعريف كنيد</translation>
    </message>
    <message>
        <source>phone-book table file</source>
        <translation>فايل جدول دفترچه تلفن</translation>
    </message>
    <message>
        <source>the phone book</source>
        <translation>دفترچه تلفن</translation>
    </message>
    <message>
        <source>%1 exists already; it was left as it is</source>
        <translation>%1 از پيش وجود دارد؛ دست‌نخورده ماند</translation>
    </message>
    <message>
        <source>; it was left as it is</source>
        <translation>؛ دست‌نخورده ماند</translation>
    </message>
    <message>
        <source>%1 is empty (0 bytes), not a %2</source>
        <translation>%1 خالي است (0 بايت) و %2 نيست</translation>
    </message>
    <message>
        <source>integrity: %1</source>
        <translation>درستي فايل: %1</translation>
    </message>
    <message>
        <source>%1 holds no table named %2</source>
        <translation>در %1 جدولي به نام %2 نيست</translation>
    </message>
    <message>
        <source>the table %1 has no field %2</source>
        <translation>جدول %1 فيلد %2 را ندارد</translation>
    </message>
    <message>
        <source>entry</source>
        <translation>شماره</translation>
    </message>
    <message>
        <source>entries</source>
        <translation>شماره</translation>
    </message>
    <message>
        <source>no search index on %1: searches by it read the whole table (add the indexes with: phonebook-db index)</source>
        <translation>روي %1 نمايه جستجو نيست: جستجو با آن همه جدول را مي‌خواند (نمايه‌ها را با اين فرمان بسازيد: phonebook-db index)</translation>
    </message>
    <message>
        <source>the search index on %1 is stale (not built on the folding searches use): searches by it read the whole table (rebuild it with: phonebook-db index)</source>
        <translation>نمايه جستجوي %1 كهنه است (با يكسان‌سازي حروفي كه جستجو به كار مي‌برد ساخته نشده): جستجو با آن همه جدول را مي‌خواند (آن را با اين فرمان از نو بسازيد: phonebook-db index)</translation>
    </message>
    <message>
        <source>It is the phone book the menu opens, made when Phone Book is first started from the menu. Create it now with: %1</source>
        <translation>اين همان دفترچه تلفني است كه منو باز مي‌كند و نخستين بار كه دفترچه تلفن از منو اجرا شود ساخته مي‌شود. اكنون آن را با اين فرمان بسازيد: %1</translation>
    </message>
    <message>
        <source>The phone book the menu opens is %1: start Phone Book from the menu, or phonebook in %2; phonebook-db takes it when DIR is left out in a folder without bank.db. Create a new, empty phone book there instead with: %3</source>
        <translation>دفترچه تلفني كه منو باز مي‌كند %1 است: دفترچه تلفن را از منو اجرا كنيد، يا phonebook را در %2؛ phonebook-db هم وقتي DIR داده نشود و در پوشه‌اي بي bank.db باشد همان را به كار مي‌برد. اگر به جاي آن دفترچه تلفن تازه و خالي در آنجا مي‌خواهيد، با اين فرمان بسازيد: %3</translation>
    </message>
    <message>
        <source>%1 was not found. %2</source>
        <translation>%1 پيدا نشد. %2</translation>
    </message>
</context>
<context>
    <name>Table</name>
    <message>
        <source>Cannot perform this operation on an open dataset</source>
        <translation>اين كار روي جدول باز انجام‌شدني نيست</translation>
    </message>
    <message>
        <source>Dataset not in edit or insert mode</source>
        <translation>جدول در حال ويرايش يا افزودن نيست</translation>
    </message>
    <message>
        <source>%1 was moved or deleted while the program was running; nothing was written to it</source>
        <translation>%1 در زماني كه برنامه در حال اجرا بود جابه‌جا يا حذف شد؛ چيزي در آن نوشته نشد</translation>
    </message>
    <message>
        <source>, and %1 shown now is the one there now</source>
        <translation>، و %1 كه اكنون نشان داده مي‌شود همان است كه اكنون آنجاست</translation>
    </message>
    <message>
        <source>%1: another program changed or deleted this entry since it was shown; nothing was deleted</source>
        <translation>%1: برنامه ديگري اين شماره را پس از نمايش آن تغيير داد يا حذف كرد؛ چيزي حذف نشد</translation>
    </message>
</context>
<context>
    <name>TableFile</name>
    <message>
        <source>&quot;%1&quot; in %2</source>
        <translation>«%1» در %2</translation>
    </message>
    <message>
        <source>%1 was moved or deleted while the program was running; nothing was written to it</source>
        <translation>%1 در زماني كه برنامه در حال اجرا بود جابه‌جا يا حذف شد؛ چيزي در آن نوشته نشد</translation>
    </message>
    <message>
        <source>%1 is in use by another program and stayed locked for %2 seconds; try again when it has finished</source>
        <translation>%1 در دست برنامه ديگري است و %2 ثانيه قفل ماند؛ وقتي كار آن تمام شد دوباره امتحان كنيد</translation>
    </message>
    <message>
        <source>%1 is not a %2: it is damaged or a file of another kind</source>
        <translation>%1 يك %2 نيست: آسيب ديده است يا فايلي از نوع ديگر است</translation>
    </message>
    <message>
        <source>%1 is damaged (%2)</source>
        <translation>%1 آسيب ديده است (%2)</translation>
    </message>
    <message>
        <source>%1 cannot be changed: the file or its folder is read-only</source>
        <translation>%1 را نمي‌توان تغيير داد: فايل يا پوشه آن فقط‌خواندني است</translation>
    </message>
    <message>
        <source>%1 cannot be opened for writing: check the permissions of the file and its folder</source>
        <translation>%1 براي نوشتن باز نمي‌شود: مجوزهاي فايل و پوشه آن را بررسي كنيد</translation>
    </message>
    <message>
        <source>the disk that holds %1 is full</source>
        <translation>ديسكي كه %1 روي آن است پر است</translation>
    </message>
    <message>
        <source>%1 could not be read or written (%2)</source>
        <translation>%1 خوانده يا نوشته نشد (%2)</translation>
    </message>
    <message>
        <source>%1 refused the change: %2</source>
        <translation>%1 تغيير را نپذيرفت: %2</translation>
    </message>
    <message>
        <source>%1 was not found.</source>
        <translation>%1 پيدا نشد.</translation>
    </message>
    <message>
        <source>%1 is empty (0 bytes), not a %2</source>
        <translation>%1 خالي است (0 بايت) و %2 نيست</translation>
    </message>
    <message>
        <source>%1 is read-only: %2 could not be changed. Check the permissions of the file</source>
        <translation>%1 فقط‌خواندني است: %2 را نمي‌توان تغيير داد. مجوزهاي فايل را بررسي كنيد</translation>
    </message>
    <message>
        <source>%1 holds no table named %2</source>
        <translation>در %1 جدولي به نام %2 نيست</translation>
    </message>
    <message>
        <source>%1: the table %2 has no row ids, so its records cannot be told apart</source>
        <translation>%1: جدول %2 شناسه رديف ندارد، پس ركوردهاي آن از هم بازشناخته نمي‌شوند</translation>
    </message>
</context>
<context>
    <name>TablePath</name>
    <message>
        <source>a folder</source>
        <translation>يك پوشه</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>يك لوله نام‌دار (FIFO)</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>يك دستگاه</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>يك سوكت</translation>
    </message>
    <message>
        <source>a file</source>
        <translation>يك فايل</translation>
    </message>
    <message>
        <source>a special file</source>
        <translation>يك فايل ويژه</translation>
    </message>
    <message>
        <source>the folder %1 does not exist</source>
        <translation>پوشه %1 وجود ندارد</translation>
    </message>
    <message>
        <source>%1 cannot be reached: %2 is %3, not a folder</source>
        <translation>به %1 نمي‌توان رسيد: %2 %3 است، نه يك پوشه</translation>
    </message>
    <message>
        <source>%1 cannot be reached: permission to look into its folder or one above it is denied</source>
        <translation>به %1 نمي‌توان رسيد: اجازه ديدن درون پوشه آن يا پوشه‌اي بالاتر داده نشده است</translation>
    </message>
    <message>
        <source>%1 cannot be reached: the path %2 goes round a loop of symbolic links</source>
        <translation>به %1 نمي‌توان رسيد: مسير %2 در حلقه‌اي از پيوندهاي نمادين مي‌چرخد</translation>
    </message>
    <message>
        <source>%1 cannot be reached: %2</source>
        <translation>به %1 نمي‌توان رسيد: %2</translation>
    </message>
    <message>
        <source>%1 cannot be opened: its path is %2 bytes long, and SQLite opens files at paths of at most %3 bytes; move it to a folder with a shorter path</source>
        <translation>%1 باز نمي‌شود: مسير آن %2 بايت است و SQLite فايل‌ها را در مسيرهاي حداكثر %3 بايتي باز مي‌كند؛ آن را به پوشه‌اي با مسير كوتاه‌تر ببريد</translation>
    </message>
    <message>
        <source>%1 is a symbolic link that goes round a loop of links, not a %2</source>
        <translation>%1 پيوندي نمادين است كه در حلقه‌اي از پيوندها مي‌چرخد، نه يك %2</translation>
    </message>
    <message>
        <source>%1 is a symbolic link to %2, which does not exist</source>
        <translation>%1 پيوندي نمادين به %2 است كه وجود ندارد</translation>
    </message>
    <message>
        <source>%1 is a symbolic link to %2, which cannot be reached: %3</source>
        <translation>%1 پيوندي نمادين به %2 است كه به آن نمي‌توان رسيد: %3</translation>
    </message>
    <message>
        <source>%1 is a symbolic link to %2, %3, not a %4</source>
        <translation>%1 پيوندي نمادين به %2 است، كه %3 است، نه يك %4</translation>
    </message>
    <message>
        <source>%1 is %2, not a %3</source>
        <translation>%1 %2 است، نه يك %3</translation>
    </message>
    <message>
        <source>%1 is not usable for saving: %2</source>
        <translation>%1 براي ذخيره كردن به كار نمي‌آيد: %2</translation>
    </message>
    <message>
        <source>it is on a read-only file system</source>
        <translation>روي يك سامانه فايل فقط‌خواندني است</translation>
    </message>
    <message>
        <source>the file is read-only to this user</source>
        <translation>فايل براي اين كاربر فقط‌خواندني است</translation>
    </message>
    <message>
        <source>its folder is read-only to this user, and a save writes its journal there</source>
        <translation>پوشه آن براي اين كاربر فقط‌خواندني است و ذخيره كردن، دفتر تغييرات خود را آنجا مي‌نويسد</translation>
    </message>
</context>
</TS>
