/*
 * Keeps every string the program displays or logs as a null-terminated UTF-16 array, grouped by
 * wizard page, dialog and subsystem, and offers tr to turn one into a QString. Because each array
 * is inline constexpr, every translation unit that includes the header shares one definition, and
 * no text is built at start-up. Texts holding %1, %2 or %3 are templates whose numbered markers
 * follow QString::arg numbering, so the lowest-numbered marker is filled by the first arg call and
 * call order decides where each value lands. Several constants carry identical text yet stay
 * separate, so editing one leaves the others unchanged.
 */
#pragma once

// Every text the program shows, in one place. The values are fixed: nothing changes them at run time.
// Trailing spaces, "\r\n" and no-break spaces (\u00A0) are part of the texts.

#include <QString>

namespace quorvel::text {

// Copies the UTF-16 text up to its terminating null into a new QString. Despite the name, it looks
// nothing up in a translation catalogue, so the text comes back exactly as stored. Every constant
// below is a string literal array, so each ends in the null terminator this call relies on to find
// the end.
inline QString tr(const char16_t* s) {
    return QString::fromUtf16(s);
}

// clang-format off

// Window chrome and bottom bar
inline constexpr char16_t kProductName[] = u"Quorvel";
// Most bottom-bar captions are stored in capitals, while the window hints for minimize and close
// are in sentence case; a new button caption added here should follow the same split.
inline constexpr char16_t kMenu[] = u"МЕНЮ";
inline constexpr char16_t kHintMinimize[] = u"Свернуть";
inline constexpr char16_t kHintClose[] = u"Закрыть";
inline constexpr char16_t kNext[] = u"ДАЛЕЕ";
inline constexpr char16_t kBack[] = u"НАЗАД";
inline constexpr char16_t kScan[] = u"СКАНИРОВАТЬ";
inline constexpr char16_t kCancel[] = u"ОТМЕНА";
inline constexpr char16_t kRestore[] = u"ВОССТАНОВИТЬ";
inline constexpr char16_t kPreview[] = u"ПРОСМОТР";
inline constexpr char16_t kUpload[] = u"ЗАГРУЗИТЬ";
inline constexpr char16_t kBurn[] = u"ЗАПИСАТЬ";
// This capital caption is for a button, while kHintClose is the sentence-case window hint. They
// are kept as separate constants, so changing one leaves the other as it is.
inline constexpr char16_t kCloseButton[] = u"ЗАКРЫТЬ";
inline constexpr char16_t kNewSearch[] = u"НОВЫЙ ПОИСК";

// Main menu
inline constexpr char16_t kMenuSite[] = u"Сайт программы";
inline constexpr char16_t kMenuUpdates[] = u"Проверить обновления";
inline constexpr char16_t kMenuHelp[] = u"Онлайн-справка";
inline constexpr char16_t kMenuSupport[] = u"Техническая поддержка";
inline constexpr char16_t kMenuSettings[] = u"Настройки программы";
inline constexpr char16_t kMenuAbout[] = u"О программе";
inline constexpr char16_t kMenuExit[] = u"Выход";
// The trailing three dots follow the common menu convention that the item opens a further dialog
// before it acts.
inline constexpr char16_t kMenuOpenImage[] = u"Открыть образ диска...";

// Web addresses the menu opens
inline constexpr char16_t kUrlSite[] = u"https://quorvel.example/";
// The three web constants share one host and each ends with a slash, so any path appended to them
// should not begin with another slash.
inline constexpr char16_t kUrlHelp[] = u"https://quorvel.example/help/";
inline constexpr char16_t kUrlSupport[] = u"https://quorvel.example/support/";

// About window
inline constexpr char16_t kAboutVersion[] = u"Версия %1";
// Repeats the welcome sentence but without its line break and with a closing period, so the two
// texts cannot simply replace each other.
inline constexpr char16_t kAboutText[] = u"Программа для восстановления удаленных фотографий с карт памяти, USB-флешек, жёстких дисков, телефонов, фотокамер и планшетов.";
inline constexpr char16_t kAboutOk[] = u"ОК";
inline constexpr char16_t kYes[] = u"Да";
inline constexpr char16_t kNo[] = u"Нет";

// Page 0: welcome
inline constexpr char16_t kWelcomeTitle[] = u"Добро пожаловать в Quorvel";
// The embedded \r\n breaks the sentence after the comma. The space before it is kept, so the first
// line ends in a space; the same applies to kWelcomeHint.
inline constexpr char16_t kWelcomeText[] = u"Программа для восстановления удаленных фотографий с карт памяти, \r\nUSB-флешек, жёстких дисков, телефонов, фотокамер и планшетов";
inline constexpr char16_t kWelcomeHint[] = u"Просто выберите диск, откуда были удалены файлы \r\nи мы их восстановим!";

// Page 1: drives
inline constexpr char16_t kDriveTitle[] = u"Выберите диск, на котором нужно восстановить фотографии";
inline constexpr char16_t kRefreshDrives[] = u"ОБНОВИТЬ СПИСОК ДИСКОВ";
inline constexpr char16_t kRemovableDisk[] = u"Съемный диск";
inline constexpr char16_t kLocalDisk[] = u"Локальный диск";
// Free space comes first and the total second. For example, arg("2 ГБ").arg("8 ГБ") gives "2 ГБ
// свободно из 8 ГБ".
inline constexpr char16_t kDriveSpace[] = u"%1 свободно из %2";
// Ends with a colon and a space and has no marker, so the file system name is appended to it
// rather than inserted with arg.
inline constexpr char16_t kFileSystem[] = u"Файловая система: ";
inline constexpr char16_t kOpenImageButton[] = u"ОТКРЫТЬ ОБРАЗ ДИСКА...";
inline constexpr char16_t kOpenImageTitle[] = u"Открыть образ диска";
// Uses Qt file-dialog filter syntax: entries are separated by ";;", and each entry is a label with
// its space-separated patterns in parentheses. The second entry, with the single pattern *,
// matches every file.
inline constexpr char16_t kOpenImageFilter[] = u"Образы дисков (*.img *.dd *.raw *.bin *.ima *.vfd);;Все файлы (*)";
// In this text and kImageNoVolumes, %1 comes straight after a line break, so a long path starts on
// its own line under the message.
inline constexpr char16_t kImageUnreadable[] = u"Не удалось прочитать образ диска:\r\n%1";
inline constexpr char16_t kImageNoVolumes[] = u"В образе диска не найдено разделов с файловой системой FAT, exFAT или NTFS:\r\n%1";
// Has no marker, so the message is the same whatever image was chosen.
inline constexpr char16_t kImageNoLetters[] = u"Все буквы дисков заняты. Закройте программу и откройте образ снова.";
// The button name quoted here is kRefreshDrives in sentence case inside «»; renaming that button
// does not change this text unless it is edited too.
inline constexpr char16_t kNoDrives[] = u"Не найдено дисков с файловой системой FAT, exFAT или NTFS. Подключите карту памяти или флешку и нажмите «Обновить список дисков», или откройте образ диска.";
// The question closes with a bare \r (no \n), then a space and three no-break spaces. All of these
// belong to the value, so trimming them changes the exact text shown.
inline constexpr char16_t kTempOnDrive[] = u"На выбранном диске располагается системная папка Windows для хранения временных файлов.\r\nРезультаты поиска могут оказаться некорректными.\r\nПродолжить?\r \u00A0\u00A0\u00A0";

// Page 2: mode
inline constexpr char16_t kModeTitle[] = u"Выберите режим сканирования";
// Each of the two scan modes has four texts in the same order: a name, a one-line description, a
// Plus line with its advantage and a Minus line with its drawback.
inline constexpr char16_t kFastScan[] = u"Быстрое сканирование";
inline constexpr char16_t kFastScanDesc[] = u"Поиск файлов методом обхода каталогов.";
// The time figures here and in kFullScanMinus are fixed wording, not values the program measures
// or updates.
inline constexpr char16_t kFastScanPlus[] = u"Высокая скорость сканирования (порядка 10-15 сек.), отображаются имена найденных файлов.";
inline constexpr char16_t kFastScanMinus[] = u"Возможно, будут обнаружены не все файлы. Вероятность восстановления файлов может быть ниже.";
inline constexpr char16_t kFullScan[] = u"Полный анализ";
inline constexpr char16_t kFullScanDesc[] = u"Поиск файлов методом последовательного сканирования заданного диска.";
inline constexpr char16_t kFullScanPlus[] = u"Поиск находит больше удаленных файлов, выше вероятность их восстановления.";
inline constexpr char16_t kFullScanMinus[] = u"Медленный поиск (порядка 1-2 минут на 1ГБ), не отображаются имена у части найденных файлов.";

// Page 3: options
inline constexpr char16_t kOptionsTitle[] = u"Выберите опции для сканирования";
inline constexpr char16_t kFileTypes[] = u"Типы файлов для поиска:";
inline constexpr char16_t kFileSizeGroup[] = u"Размер файлов:";
inline constexpr char16_t kFreeSpaceOnly[] = u"Искать только в свободном месте";
// The \r\n separates the effect of the option from the case in which it is unavailable, so each
// appears on its own line.
inline constexpr char16_t kFreeSpaceOnlyHint[] = u"Полный анализ пропустит место, занятое существующими файлами, и закончится быстрее.\r\nНедоступно, если файловую систему диска не удается прочитать.";
// The size labels meet at 1 MB and at 5 MB, so from the text alone a file of exactly 1 MB or 5 MB
// could belong to either neighbouring group.
inline constexpr char16_t kSizeAny[] = u"Любой размер";
inline constexpr char16_t kSizeSmall[] = u"Маленькие файлы (до 1 МБ)";
inline constexpr char16_t kSizeMedium[] = u"Средние файлы (от 1 до 5 МБ)";
inline constexpr char16_t kSizeLarge[] = u"Большие файлы (от 5 МБ)";
inline constexpr char16_t kSizeCustom[] = u"Задать свой размер файлов...";
// The two lowercase words label the lower and upper bounds of the custom size range.
inline constexpr char16_t kFrom[] = u"от";
inline constexpr char16_t kTo[] = u"до";
// Eight format names are stored as plain uppercase Latin text.
inline constexpr char16_t kTypeJpg[] = u"JPG";
inline constexpr char16_t kTypePng[] = u"PNG";
inline constexpr char16_t kTypeBmp[] = u"BMP";
inline constexpr char16_t kTypeGif[] = u"GIF";
inline constexpr char16_t kTypeTiff[] = u"TIFF";
inline constexpr char16_t kTypePsd[] = u"PSD";
inline constexpr char16_t kTypeDng[] = u"DNG";
inline constexpr char16_t kTypeRaw[] = u"RAW";
// kNoFormats and kFilterNoFormats are two different wordings for an empty format selection, one
// for the options page and one for the filter.
inline constexpr char16_t kNoFormats[] = u"Не выбраны форматы файлов";

// Page 4: progress
inline constexpr char16_t kProgressTitle[] = u"Поиск удаленных файлов...";
inline constexpr char16_t kWaitSorting[] = u"Пожалуйста, подождите, идет формирование списка найденных файлов...";
// Both time labels end with a colon and a space and have no marker, so the time text is appended
// after them.
inline constexpr char16_t kElapsed[] = u"Прошло времени: ";
inline constexpr char16_t kRemaining[] = u"Осталось времени: ";
// The three no-break spaces after the question mark are part of the value.
inline constexpr char16_t kCancelSearch[] = u"Отменить поиск удаленных файлов? \u00A0\u00A0\u00A0";

// Page 5: results
inline constexpr char16_t kResultsTitle[] = u"Результаты поиска удаленных файлов";
// Takes two values: the number found, then the number checked. For example, arg(120).arg(15) gives
// "Найдено файлов: 120, выбрано: 15". kFound takes only the first value.
inline constexpr char16_t kFoundChecked[] = u"Найдено файлов: %1, выбрано: %2";
inline constexpr char16_t kFound[] = u"Найдено файлов: %1";
inline constexpr char16_t kView[] = u"Вид:";
inline constexpr char16_t kViewHint[] = u"Изменить вид";
inline constexpr char16_t kViewList[] = u"Список";
inline constexpr char16_t kViewTable[] = u"Таблица";
inline constexpr char16_t kViewIcons[] = u"Крупные значки";
inline constexpr char16_t kSort[] = u"Сортировка:";
inline constexpr char16_t kSortByName[] = u"По имени файла";
inline constexpr char16_t kSortByFormat[] = u"По формату";
inline constexpr char16_t kSortBySize[] = u"По размеру";
// The fourth sort option has no column of its own among kColumnName, kColumnSize and
// kColumnFormat.
inline constexpr char16_t kSortAdaptive[] = u"По файлам с превью";
inline constexpr char16_t kSortDirectionHint[] = u"Направление сортировки";
inline constexpr char16_t kFilter[] = u"Фильтрация:";
// kFilterNone is the filter state text, while kFilterReset is the button caption, and
// kFilterResetHint is that button's hint.
inline constexpr char16_t kFilterNone[] = u"Не задана";
inline constexpr char16_t kFilterReset[] = u"Сбросить";
inline constexpr char16_t kFilterResetHint[] = u"Показать все файлы";
inline constexpr char16_t kUpdatingList[] = u"Пожалуйста, подождите, идет формирование списка...";
inline constexpr char16_t kSelectAll[] = u"Выбрать все изображения";
inline constexpr char16_t kUnselectAll[] = u"Снять все отметки";
inline constexpr char16_t kColumnName[] = u"Имя файла";
inline constexpr char16_t kColumnSize[] = u"Размер";
inline constexpr char16_t kColumnFormat[] = u"Формат";
// Ends with a space so that kHintFullScanLink, written after it, completes the same sentence as a
// link.
inline constexpr char16_t kHintFewFiles[] = u"Нашли мало файлов? Попробуйте ";
inline constexpr char16_t kHintFullScanLink[] = u"полный анализ диска...";
// Ends with a space and three no-break spaces that belong to the value.
inline constexpr char16_t kNoFilesChecked[] = u"Не выбраны файлы для восстановления \u00A0\u00A0\u00A0";
inline constexpr char16_t kRepeatSearch[] = u"Выбрать другие параметры сканирования и повторить поиск?";
// Mixes \r\n, no-break spaces and a bare \r inside one value. Keep the exact sequence when
// editing, since all of it is part of the text.
inline constexpr char16_t kOfferFullScan[] = u"Выполнить полный анализ диска, чтобы найти больше файлов? \r\nПолное сканирование может занимать до 40 минут. \u00A0\u00A0\u00A0\r\n\u00A0\u00A0\u00A0\r \u00A0\u00A0\u00A0";

// Page 6: destination
inline constexpr char16_t kPathTitle[] = u"Выберите вариант восстановления файлов";
// The three restore destinations each pair a title with a one-line description, in the order
// folder, disc, then FTP.
inline constexpr char16_t kPathFolder[] = u"Восстановить и сохранить в папку";
inline constexpr char16_t kPathFolderDesc[] = u"Изображения будут сохранены в выбранную папку";
inline constexpr char16_t kPathDisc[] = u"Восстановить и записать на диск (CD или DVD)";
inline constexpr char16_t kPathDiscDesc[] = u"Изображения будут записаны на CD или DVD диск";
inline constexpr char16_t kPathFtp[] = u"Восстановить и отправить по FTP";
inline constexpr char16_t kPathFtpDesc[] = u"Изображения будут переданы на FTP-сервер";
inline constexpr char16_t kChooseFolder[] = u"УКАЖИТЕ ПАПКУ ВОССТАНОВЛЕНИЯ ФАЙЛОВ";
// The second sentence keeps a trailing space after its period.
inline constexpr char16_t kFolderNotWritable[] = u"Данная папка недоступна для записи.\r\nВыберите другую папку. ";
// Ends with a space, a hyphen and a space and has no marker, so the error detail is appended after
// it.
inline constexpr char16_t kFolderCreateError[] = u"Ошибка при создании папки востановления - ";
// Four markers in order: the verb form (kRestoredOne or kRestoredMany), the count, the noun form
// (kFileOne, kFilesFew or kFilesMany) and the total size text.
inline constexpr char16_t kRestoredSummary[] = u"%1 %2 %3, общим размером %4";
inline constexpr char16_t kRestoredOne[] = u"Восстановлен";
inline constexpr char16_t kRestoredMany[] = u"Восстановлено";
// The noun forms follow Russian plural rules: kFileOne for counts ending in 1 except 11, kFilesFew
// for those ending in 2 to 4 except 12 to 14, and kFilesMany otherwise. For example, 21 takes
// kFileOne, 3 takes kFilesFew and 12 takes kFilesMany.
inline constexpr char16_t kFileOne[] = u"файл";
inline constexpr char16_t kFilesFew[] = u"файла";
inline constexpr char16_t kFilesMany[] = u"файлов";

// Page 7: saving
inline constexpr char16_t kSavingTitle[] = u"Восстановление выбранных файлов...";
inline constexpr char16_t kCancelRestore[] = u"Отменить восстановление файлов?";

// Page 8: export
inline constexpr char16_t kFtpTitle[] = u"Передача восстановленных файлов на FTP-сервер";
inline constexpr char16_t kDiscTitle[] = u"Запись восстановленных файлов на диск";
inline constexpr char16_t kShowFiles[] = u"Посмотреть файлы";
inline constexpr char16_t kFtpMainGroup[] = u"Основные настройки FTP:";
inline constexpr char16_t kFtpHost[] = u"Имя сервера:";
inline constexpr char16_t kFtpPort[] = u"Порт: ";
inline constexpr char16_t kFtpUser[] = u"Пользователь:";
inline constexpr char16_t kFtpFolder[] = u"Каталог на сервере:";
inline constexpr char16_t kFtpPassword[] = u"Пароль:";
inline constexpr char16_t kRememberPassword[] = u"Запомнить пароль";
inline constexpr char16_t kUseProxy[] = u"Использовать прокси-сервер";
// The proxy labels repeat the FTP labels. kProxyPassword, unlike kFtpPassword, ends with a space,
// while kProxyUser uses a longer wording than kFtpUser.
inline constexpr char16_t kProxyHost[] = u"Имя сервера:";
inline constexpr char16_t kProxyPort[] = u"Порт: ";
inline constexpr char16_t kProxyUser[] = u"Имя пользователя:";
inline constexpr char16_t kProxyPassword[] = u"Пароль: ";
// Both default ports are text for an input field, not numbers, so they must be converted before
// use. 21 is the standard FTP control port.
inline constexpr char16_t kFtpDefaultPort[] = u"21";
inline constexpr char16_t kProxyDefaultPort[] = u"0";
inline constexpr char16_t kCancelUpload[] = u"Отменить восстановление и передачу файлов?";
inline constexpr char16_t kDiscGroup[] = u"Настройки записи на диск:";
inline constexpr char16_t kDiscDrive[] = u"Дисковод:";
inline constexpr char16_t kDiscSpeed[] = u"Скорость:";
inline constexpr char16_t kDiscFolder[] = u"Каталог на диске:";
inline constexpr char16_t kDiscLabel[] = u"Метка диска:";
// Each of the three cancel questions (upload, burn, restore) is a separate constant, so each
// wording can change on its own.
inline constexpr char16_t kStopBurn[] = u"Остановить запись диска?";

// Page 9: final
inline constexpr char16_t kFinalTitle[] = u"Восстановление завершено";
inline constexpr char16_t kOpenFolder[] = u"ОТКРЫТЬ ПАПКУ С ФАЙЛАМИ";
inline constexpr char16_t kOpenFtp[] = u"ПЕРЕЙТИ НА FTP-СЕРВЕР";

// Sizes
inline constexpr char16_t kGB[] = u"ГБ";
inline constexpr char16_t kMB[] = u"МБ";
inline constexpr char16_t kKB[] = u"КБ";
inline constexpr char16_t kB[] = u"Б";

// Day log
inline constexpr char16_t kLogStartScan[] = u"Начинаем сканирование";
inline constexpr char16_t kLogScanDone[] = u"Сканирование завершено, переходим к сортировкам...";
inline constexpr char16_t kLogSortDone[] = u"Сортировка завершена";

// Search run
inline constexpr char16_t kNothingFound[] = u"Файлы не найдены. \u00A0\u00A0\u00A0";
inline constexpr char16_t kNothingFoundOfferFull[] = u"Файлы не найдены.\r\nЗапустить полный анализ диска?";
inline constexpr char16_t kFilterNoFormats[] = u"Форматы не выбраны";
// The filter dialog of the results page
inline constexpr char16_t kFilterDialogTitle[] = u"Фильтрация";
inline constexpr char16_t kApply[] = u"ПРИМЕНИТЬ";

// Search run log lines
inline constexpr char16_t kLogPrepare[] = u"Подготовка к сканированию";
inline constexpr char16_t kLogPrepare2[] = u"Подготовка к сканированию 2";
inline constexpr char16_t kLogPrepare3[] = u"Подготовка к сканированию 3";
inline constexpr char16_t kLogQuickStart[] = u"запускаем простой поиск";
inline constexpr char16_t kLogThreadFreed[] = u"удаляем поток";
inline constexpr char16_t kLogThreadCreated[] = u"создаем поток";
inline constexpr char16_t kLogPrioritySet[] = u"установили приоритет";
inline constexpr char16_t kLogParamsSet[] = u"установили параметры";
inline constexpr char16_t kLogScanning[] = u"сканирование";
inline constexpr char16_t kLogApm[] = u"APM";
inline constexpr char16_t kLogRepaintPanel[] = u"Repaint panel";
inline constexpr char16_t kLogProgressChanged[] = u"изменили прогресс";
inline constexpr char16_t kLogProgress[] = u"прогресс";
inline constexpr char16_t kLogParamsUpdated[] = u"обновили параметры";
inline constexpr char16_t kLogSlept[] = u"спим500";
// This is kLogQuickStart with a " - готово" suffix; kLogDeepDone relates to kLogDeepStart in the
// same way, so each start line has a matching end line.
inline constexpr char16_t kLogQuickDone[] = u"запускаем простой поиск - готово";
inline constexpr char16_t kLogDeepStart[] = u"запускаем расширенный поиск";
inline constexpr char16_t kLogDeepDone[] = u"запускаем расширенный поиск - готово";
inline constexpr char16_t kLogSearchDone[] = u"поиск завершен, добавление файлов";
inline constexpr char16_t kLogCountSet[] = u"установили количество файлов";
inline constexpr char16_t kLogNotZero[] = u"файлов не 0";
inline constexpr char16_t kLogAfterFilter[] = u"после фильтра";
inline constexpr char16_t kLogTableDropped[] = u"ищем компонент и удаляем";
inline constexpr char16_t kLogTableCreated[] = u"создали таблицу";
inline constexpr char16_t kLogArraysSized[] = u"создали масскивы по размеру";
inline constexpr char16_t kLogFileLoop[] = u"цикл по файлам ";
inline constexpr char16_t kLogRecordReady[] = u"получили инфо о структуре";
inline constexpr char16_t kLogRecordFilled[] = u"заполнили базовые данные";
inline constexpr char16_t kLogFileData[] = u"получили данные о файле";
inline constexpr char16_t kLogCheck[] = u"проверка";
inline constexpr char16_t kLogArraysGrown[] = u"увеличили размеры массивов";
inline constexpr char16_t kLogTable1[] = u"данные в таблицу 1";
inline constexpr char16_t kLogTable2[] = u"данные в таблицу 2";
inline constexpr char16_t kLogTable3[] = u"данные в таблицу 3";
inline constexpr char16_t kLogOther1[] = u"добавили прочую информацию 1";
inline constexpr char16_t kLogOther2[] = u"добавили прочую информацию 2";
inline constexpr char16_t kLogOther3[] = u"добавили прочую информацию 3";
inline constexpr char16_t kLogOther4[] = u"добавили прочую информацию 4";
inline constexpr char16_t kLogPresentFound[] = u"ничего не найдено в полном поиске, либо у нас NTFS";
inline constexpr char16_t kLogInterfaceChanged[] = u"поменяли интерфейс";
inline constexpr char16_t kLogShowResults[] = u"вывод результатов поиска на экран";
// The English start and end markers come in pairs around the same step name, so a start line
// without its end line shows where the step stopped.
inline constexpr char16_t kLogFiltrNameStart[] = u"FiltrName - start";
inline constexpr char16_t kLogFiltrNameEnd[] = u"FiltrName - end";
inline constexpr char16_t kLogStoredView[] = u"если нет - будет вариант загруженный из реестра";
inline constexpr char16_t kLogRedrawStart[] = u"RedrawingBrowserItems - start";
inline constexpr char16_t kLogRedrawEnd[] = u"RedrawingBrowserItems - end";
inline constexpr char16_t kLogListFillStart[] = u"ListViewFill - start";
inline constexpr char16_t kLogListFillEnd[] = u"ListViewFill - end";
inline constexpr char16_t kLogSortingStart[] = u"SortingItems - start";
inline constexpr char16_t kLogSortingEnd[] = u"SortingItems - end";
inline constexpr char16_t kLogOfferFull[] = u"если файлы не найдены в простом поиске - предложение запустить расширенный";
inline constexpr char16_t kLogFolderError[] = u"Ошибка при получении пути к папке \"Application Data\"";

// What the wizard adds to the pages above: how sure a found file is, restores that failed, the
// source volume protected, a cancelled full analysis.
inline constexpr char16_t kColumnState[] = u"Состояние";
inline constexpr char16_t kBadgePartial[] = u"частично";
inline constexpr char16_t kBadgeOverwritten[] = u"перезаписан";
inline constexpr char16_t kBadgeByContent[] = u"по содержимому";
inline constexpr char16_t kStatePartial[] = u"частично перезаписан";
inline constexpr char16_t kStateOverwritten[] = u"перезаписан";
inline constexpr char16_t kStateByContent[] = u"найден по содержимому";
// This state has no matching short badge among the three above.
inline constexpr char16_t kStateNameGuessed[] = u"первая буква угадана";
// %1 is the count and %2 the matching noun form from kFileOne, kFilesFew or kFilesMany. The dash
// is an em dash in the value.
inline constexpr char16_t kRestoreIncomplete[] = u"Не удалось полностью восстановить: %1 %2. Такие файлы сохранены как есть, но не учтены выше; их список — в журнале программы.";
inline constexpr char16_t kRestoreDiskFull[] = u"На диске, куда сохраняются файлы, закончилось место. Восстановление остановлено.\r\nОсвободите место или выберите папку на другом диске.";
// Has no marker, while kWorkFolderOnSource puts its %1 path between two line breaks so that the
// path stands on its own line.
inline constexpr char16_t kFolderOnSource[] = u"Эта папка находится на диске, с которого восстанавливаются файлы. Запись на него может уничтожить ещё не восстановленные данные.\r\nВыберите папку на другом диске.";
inline constexpr char16_t kWorkFolderOnSource[] = u"Рабочая папка программы находится на диске, с которого восстанавливаются файлы:\r\n%1\r\nЗапись на него может уничтожить ещё не восстановленные данные. Сохраните файлы в папку на другом диске.";
// %1 is the number of files found before the stop. The question follows on a new line.
inline constexpr char16_t kShowPartialResults[] = u"Поиск остановлен. Уже найдено файлов: %1.\r\nПоказать найденные файлы?";
// %1 is the file and %2 the reason in parentheses. The kReason texts below start in lowercase and
// lack a final period, so they read as fragments inside another sentence.
inline constexpr char16_t kLogRestoreFailed[] = u"Файл не восстановлен полностью: %1 (%2)";
inline constexpr char16_t kLogRestoreStopped[] = u"Восстановление остановлено: на диске назначения нет места";
inline constexpr char16_t kReasonDiskFull[] = u"на диске назначения нет места";
// kReasonNotTried and kReasonNotTriedGone share the same prefix before the colon and differ only
// in the cause after it.
inline constexpr char16_t kReasonNotTried[] = u"не сохранён: на диске назначения закончилось место";
inline constexpr char16_t kReasonShortData[] = u"данные файла на исходном диске неполные или не читаются";
inline constexpr char16_t kReasonOverwritten[] = u"место файла на исходном диске занято другими данными";
// %1 takes the system's error text, following a colon.
inline constexpr char16_t kReasonSystemError[] = u"ошибка чтения или записи: %1";
inline constexpr char16_t kReasonPartial[] = u"часть места файла на исходном диске занята другими данными";
inline constexpr char16_t kReasonDestinationGone[] = u"папка назначения стала недоступна: %1";
inline constexpr char16_t kReasonNotTriedGone[] = u"не сохранён: папка назначения стала недоступна";
// %1 sits in parentheses in this message and in kLogRestoreGone, while kReasonDestinationGone puts
// its %1 after a colon.
inline constexpr char16_t kRestoreDestinationGone[] = u"Папка, куда сохраняются файлы, стала недоступна (%1). Восстановление остановлено.\r\nПроверьте, что диск подключён, и выберите папку снова.";
inline constexpr char16_t kLogRestoreGone[] = u"Восстановление остановлено: папка назначения стала недоступна (%1)";
inline constexpr char16_t kFinalTitleStopped[] = u"Восстановление остановлено";
// kRestoredNone has no marker. kRestoredInPart and kRestoredNotWritten each take the count as %1
// and the plural noun form as %2, in the same way as kRestoreIncomplete.
inline constexpr char16_t kRestoredNone[] = u"Ни один файл не восстановлен полностью";
inline constexpr char16_t kRestoredInPart[] = u"Записаны не полностью: %1 %2 — сохранены как есть, но не учтены выше.";
inline constexpr char16_t kRestoredNotWritten[] = u"Не записаны совсем: %1 %2.";
inline constexpr char16_t kRestoredListInLog[] = u"Список этих файлов — в журнале программы.";
// %1 is the drive and %2 the reason. kLogSourceUnreadable carries the same two values, with the
// reason in parentheses.
inline constexpr char16_t kSourceUnreadable[] = u"Не удалось прочитать диск %1: %2.\r\nПроверьте, что карта или диск подключены, и повторите поиск.";
inline constexpr char16_t kLogSourceUnreadable[] = u"Диск не читается: %1 (%2)";
// The settings window
inline constexpr char16_t kSettingsTitle[] = u"Настройки программы";
inline constexpr char16_t kSettingsTempGroup[] = u"Папка для временных файлов:";
inline constexpr char16_t kSettingsOtherGroup[] = u"Другое:";
inline constexpr char16_t kSettingsCheckAll[] = u"Выделять все файлы перед восстановлением";
inline constexpr char16_t kSettingsBrowse[] = u"...";
inline constexpr char16_t kSettingsChooseTemp[] = u"Укажите папку для хранения временных файлов:";
// Same text as kCancel but a separate constant, so the settings window can change its caption
// alone.
inline constexpr char16_t kSettingsCancel[] = u"ОТМЕНА";
// The error report
inline constexpr char16_t kReportNotice[] = u"В процессе работы программы обнаружена ошибка. Просьба сообщить о ней в службу поддержки.";
inline constexpr char16_t kReportCopy[] = u"Пожалуйста, скопируйте и отправьте сообщение:";
inline constexpr char16_t kReportCancel[] = u"Отмена";
inline constexpr char16_t kReportSupport[] = u"Служба поддержки";
inline constexpr char16_t kReportUnknownError[] = u"Неизвестная ошибка";
// %1 is the folder and %2 the reason, each on its own line before the closing sentence.
inline constexpr char16_t kLogFolderUnwritable[] = u"Не удаётся записать журнал программы в папку:\r\n%1\r\n%2\r\nПрограмма продолжит работу без журнала.";

// FTP upload: the transfer's log lines, questions and messages
inline constexpr char16_t kFtpDefaultFolder[] = u"RestoredFiles";
// The scheme prefix, including both slashes, to which a host name is appended to form an address.
inline constexpr char16_t kFtpUrlScheme[] = u"ftp://";
inline constexpr char16_t kFtpConnectFailed[] = u"Соединение не установлено. \r\nПроверьте корректность введенных данных.";
// Ends with a space and has no marker, so the server name is appended after it.
inline constexpr char16_t kFtpLogConnecting[] = u"Подключение к серверу ";
inline constexpr char16_t kFtpLogConnected[] = u"Успешное подключение";
inline constexpr char16_t kFtpLogChangeDir[] = u"Переход в выбранную папку";
inline constexpr char16_t kFtpLogCreateDir[] = u"Указанной папки не существует на сервере. Папка будет создана";
inline constexpr char16_t kFtpLogDirEntered[] = u"Выполнен переход в папку";
inline constexpr char16_t kFtpAskRootFolder[] = u"Не удалось перейти в выбранную папку.\r\nПеренести файлы в корневой каталог сервера?";
inline constexpr char16_t kFtpLogCheckNames[] = u"Проверка совпадения имен передаваемых файлов и файлов на сервере";
inline constexpr char16_t kFtpAskOverwrite[] = u"Файлы с данным именем уже существуют на FTP-сервере. Переписать?";
inline constexpr char16_t kFtpLogNamesDiffer[] = u"Имена файлов не совпадают";
// Ends with a colon and a space and has no marker, so the size is appended.
inline constexpr char16_t kFtpLogPrepare[] = u"Готовится передача файлов (размер) : ";
// Two spaces separate %1 (the file) from the size label, and a space follows %2.
inline constexpr char16_t kFtpLogSending[] = u"Передается файл: %1  Размер: %2 ";
inline constexpr char16_t kFtpDone[] = u"Файлы успешно переданы";
inline constexpr char16_t kFtpConnectionLost[] = u"Соединение с FTP- сервером прервано";

// What the upload adds: the client's states, names refused, files not sent, copies kept, passwords
// that cannot be kept without a keyring.
inline constexpr char16_t kFtpStatusConnected[] = u"Соединение установлено";
inline constexpr char16_t kFtpStatusConnectedTls[] = u"Соединение установлено, данные шифруются (TLS)";
inline constexpr char16_t kFtpStatusDisconnected[] = u"Соединение закрыто";
inline constexpr char16_t kFtpStatusLost[] = u"Связь с сервером потеряна";
inline constexpr char16_t kFtpStatusAborted[] = u"Сервер прервал передачу файла";
inline constexpr char16_t kFtpNotConnected[] = u"нет соединения с сервером";
inline constexpr char16_t kFtpUnsafeName[] = u"имя содержит управляющие символы";
inline constexpr char16_t kFtpTransferStopped[] = u"передача остановлена";
inline constexpr char16_t kFtpTransferBroken[] = u"соединение для передачи данных оборвалось";
inline constexpr char16_t kFtpNotAFile[] = u"это не файл";
// %1 is the byte count on the server and %2 the expected count. For example, arg(512).arg(2048)
// gives "на сервере 512 байт из 2048".
inline constexpr char16_t kFtpSizeMismatch[] = u"на сервере %1 байт из %2";
inline constexpr char16_t kFtpLogUnsafeName[] = u"Файл не передается: имя \u00AB%1\u00BB содержит управляющие символы";
inline constexpr char16_t kFtpLogConnectFailed[] = u"Соединение с FTP-сервером не установлено: %1";
inline constexpr char16_t kFtpLogFileFailed[] = u"Файл %1 не передан: %2";
inline constexpr char16_t kFtpIncomplete[] = u"Переданы не все файлы, подробности \u2014 в журнале соединения.\r\nВосстановленные файлы остались в папке:\r\n%1";
inline constexpr char16_t kFtpCopiesKept[] = u"Передача файлов не завершена. Восстановленные файлы остались в папке:\r\n%1";
inline constexpr char16_t kFtpNoKeyring[] = u"Пароль не сохранен: в системе нет доступного хранилища паролей. При следующей передаче его нужно будет ввести снова.";


// Disc burning: the recorder and speed lists, the checks before a burn and its end
inline constexpr char16_t kDiscNoDevices[] = u"Нет доступных устройств";
inline constexpr char16_t kDiscCannotWrite[] = u"Запись на вставленный диск невозможна";
inline constexpr char16_t kDiscNoMedium[] = u"Диск отсутствует или не поддерживает запись";
inline constexpr char16_t kDiscNotBurner[] = u"Выбранное устройство не поддерживает запись файлов";
// %1 takes the free-space text, already formatted with one of the size units above.
inline constexpr char16_t kDiscFreeSize[] = u"Доступно %1 на диске";
inline constexpr char16_t kDiscNoSpace[] = u"На выбранном диске недостаточно места для записи информации";
inline constexpr char16_t kDiscNoFiles[] = u"Отсутствуют файлы для записи";
inline constexpr char16_t kDiscBurnNotStarted[] = u"Ошибка при записи файла на диск";
inline constexpr char16_t kDiscWriteFailed[] = u"Ошибка записи";
inline constexpr char16_t kDiscDone[] = u"Файлы успешно записаны на диск";
// Both disc defaults end with a space and have no marker, so the text appended to them becomes
// part of the default name.
inline constexpr char16_t kDiscDefaultVolume[] = u"RESTORE ";
inline constexpr char16_t kDiscDefaultFolder[] = u"Восстановленные файлы от ";
// The same \r\n sequence that the texts above embed, kept as its own constant for joining lines.
inline constexpr char16_t kLineBreak[] = u"\r\n";

// What the disc export adds: the image file offered as a recorder, a burn without an image.
inline constexpr char16_t kDiscImageRecorder[] = u"Файл образа диска %1";
inline constexpr char16_t kDiscNoImage[] = u"образ диска не подготовлен";

// Preview window. The third letter of kPreviewNotImage is the Latin "c", as the window has always shown it.
inline constexpr char16_t kPreviewTitle[] = u"Предварительный просмотр";
inline constexpr char16_t kPreviewMark[] = u"Отметить для восстановления";
inline constexpr char16_t kPreviewNotImage[] = u"Воcстановить изображение не удалось";
// The current position comes first and the total second. For example, arg(3).arg(10) gives "3 из
// 10".
inline constexpr char16_t kPreviewNumber[] = u"%1 из %2";
inline constexpr char16_t kPreviewImageGroup[] = u"Информация об изображении:";
inline constexpr char16_t kPreviewCamera[] = u"Камера:";
inline constexpr char16_t kPreviewDate[] = u"Дата:";
// kPreviewAperture ends with a space, while kPreviewExposure and kPreviewFocus end right after the
// colon.
inline constexpr char16_t kPreviewAperture[] = u"Диафрагма: ";
inline constexpr char16_t kPreviewExposure[] = u"Выдержка:";
inline constexpr char16_t kPreviewFocus[] = u"Фокусное расстояние:";
inline constexpr char16_t kPreviewFileGroup[] = u"Информация о файле:";
inline constexpr char16_t kPreviewFileName[] = u"Имя файла:";
inline constexpr char16_t kPreviewFolder[] = u"Путь к файлу:";
inline constexpr char16_t kPreviewSize[] = u"Размер:";
inline constexpr char16_t kPreviewRecovery[] = u"Вероятность восстановления:";
inline constexpr char16_t kPreviewRestoreNow[] = u"ВОССТАНОВИТЬ СЕЙЧАС";
inline constexpr char16_t kPreviewNoFolder[] = u"Не определен";
inline constexpr char16_t kPreviewNoInfo[] = u"Информация недоступна";
// Starts with a space and ends with a period, so it is appended directly after the number. For
// example, "50" becomes "50 мм.".
inline constexpr char16_t kPreviewMillimetres[] = u" мм.";
// Both save results end with a separator (a space, or a colon and a space) and have no marker, so
// the name or path is appended.
inline constexpr char16_t kPreviewSaved[] = u"Файл восстановлен ";
inline constexpr char16_t kPreviewSaveFailed[] = u"Ошибка записи в папку: ";
inline constexpr char16_t kLogPreviewException[] = u"ShowSelectedImage EXCEPTION: ";

// Drive page: devices this user may not read, each with the advice that fits it. The first step is
// always the system's own request for access, the group comes next, administrator rights last.
inline constexpr char16_t kNoAccessHeading[] = u"Нет доступа к некоторым устройствам:";
// The device label is written inside guillemets around %1.
inline constexpr char16_t kNoAccessLabel[] = u"метка «%1»";
// kAccessAskAgain and kAccessNoService start in lowercase and lack a final period, which is the
// shape of the %2 slot in the three texts after them; those texts add the period themselves.
inline constexpr char16_t kAccessAskAgain[] = u"отключите устройство, подключите его снова и подтвердите запрос системы на доступ к нему";
inline constexpr char16_t kAccessNoService[] = u"установите системную службу udisks2 (через неё программа просит у системы доступ к устройству), нажмите «Обновить список дисков» и подтвердите запрос системы";
// %1 is the device, %2 the first-step advice and %3 the group name. kAccessLoginAgain takes the
// same three values and applies when the user is already in that group.
inline constexpr char16_t kAccessNeedsGroup[] = u"%1: %2. Или добавьте пользователя в группу %3 и войдите в систему заново, но помните: эта группа может читать и изменять любой диск компьютера, это почти права администратора. Только в крайнем случае запустите программу от имени администратора (sudo).";
inline constexpr char16_t kAccessLoginAgain[] = u"%1: %2. Или выйдите из системы и войдите снова: пользователь уже добавлен в группу %3, но это действует только после нового входа (помните, что эта группа может читать и изменять любой диск компьютера, это почти права администратора). Только в крайнем случае запустите программу от имени администратора (sudo).";
// Both of these take only %1 and %2. There is no group name, since the group step does not appear
// in them.
inline constexpr char16_t kAccessOnlyAdmin[] = u"%1: %2. Группа здесь не поможет: напрямую устройство открыто только администратору, поэтому иначе остаётся запустить программу от его имени (sudo).";
inline constexpr char16_t kAccessDeniedBySystem[] = u"%1: %2. Права на чтение у пользователя есть, но система не разрешает открыть устройство напрямую (например, в контейнере или по правилам безопасности).";
// %1 is the number of further devices beyond those listed by name.
inline constexpr char16_t kNoAccessMoreDevices[] = u"Ещё устройств без доступа: %1.";

// The folder browser's columns, and the settings window's refusal of a restore folder
inline constexpr char16_t kFolderColumnName[] = u"Имя";
inline constexpr char16_t kFolderColumnSize[] = u"Размер";
inline constexpr char16_t kFolderColumnType[] = u"Тип";
inline constexpr char16_t kFolderColumnDate[] = u"Дата изменения";
inline constexpr char16_t kFolderType[] = u"Папка";
inline constexpr char16_t kFileType[] = u"Файл";
// kFileTypeOf takes a type name as %1, while kFileType is used when there is none.
inline constexpr char16_t kFileTypeOf[] = u"Файл %1";
// %1 is the refused folder, alone on its own line between two line breaks.
inline constexpr char16_t kSettingsTempIsRestoreFolder[] = u"Эту папку нельзя выбрать для временных файлов: она совпадает с папкой восстановления файлов, находится внутри неё или содержит её:\r\n%1\r\nВыберите другую папку.";

// A disc speed item: the multiple of 1x and the speed in kilobytes a second
inline constexpr char16_t kDiscSpeedItemText[] = u"%1x (%2 КБ/с)";

// FTP errors in the connection log and the day log; the server's reply follows in parentheses
inline constexpr char16_t kFtpErrLogin[] = u"сервер не принял имя пользователя или пароль";
inline constexpr char16_t kFtpErrUnsafeLogin[] = u"имя пользователя или пароль содержат управляющие символы";
inline constexpr char16_t kFtpErrRefused[] = u"сервер не принимает подключения на этом порту";
inline constexpr char16_t kFtpErrTimeout[] = u"сервер не ответил вовремя";
inline constexpr char16_t kFtpErrHostNotFound[] = u"сервер с таким именем не найден";
inline constexpr char16_t kFtpErrBroken[] = u"соединение с сервером оборвалось";
inline constexpr char16_t kFtpErrTls[] = u"не удалось установить защищённое соединение с сервером";
// %1 takes the network layer's own error text.
inline constexpr char16_t kFtpErrNetwork[] = u"ошибка сети: %1";
inline constexpr char16_t kFtpErrOther[] = u"ошибка при обмене данными с сервером";
inline constexpr char16_t kFtpErrNoReply[] = u"сервер не ответил на команду";
inline constexpr char16_t kFtpErrClosing[] = u"сервер закрывает соединение";
inline constexpr char16_t kFtpErrDataConnection[] = u"не удалось открыть соединение для передачи данных";
inline constexpr char16_t kFtpErrAborted[] = u"сервер прервал передачу файла";
inline constexpr char16_t kFtpErrNoSpace[] = u"на сервере не хватает места";
inline constexpr char16_t kFtpErrNoAccess[] = u"сервер не дал доступа к папке или файлу";
inline constexpr char16_t kFtpErrBadName[] = u"сервер не принял имя файла";
inline constexpr char16_t kFtpErrServerFault[] = u"ошибка на сервере при обработке команды";
inline constexpr char16_t kFtpErrRefusedCommand[] = u"сервер отказался выполнить команду";
inline constexpr char16_t kFtpErrTryLater[] = u"сервер временно не может выполнить команду";
// %1 takes the reason the local file could not be read.
inline constexpr char16_t kFtpErrReadFile[] = u"не удалось прочитать файл: %1";

// clang-format on

}  // namespace quorvel::text
