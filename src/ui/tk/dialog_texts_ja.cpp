// Japanese texts for Tk's own dialogs (folder chooser, save and open
// dialogs, message boxes, the overwrite question), given to Tk's message
// catalogue under the locale "ja". Tk picks its locale from the desktop's
// LC_ALL, LC_MESSAGES and LANG (the first one set and not empty wins), so a
// Japanese desktop gets these texts, as it would get its system's own
// dialogs in Japanese; any other locale keeps Tk's texts. An "&" marks the
// letter of the keyboard shortcut; as in Japanese desktop dialogs, the
// letter stands in brackets after the word.
#include "ui/tk/tk.h"

namespace brevant::tk {
namespace {

// Without the message catalogue package Tk uses its English texts as they
// stand; the table is then left out.
const char kJapaneseDialogTexts[] = R"tcl(
if {[namespace which ::msgcat::mcmset] ne ""} {namespace eval ::tk {
    ::msgcat::mcmset ja {
        "&Abort" "中止(&A)"
        "&About..." "バージョン情報(&A)..."
        "All Files" "すべてのファイル"
        "Application Error" "アプリケーションのエラー"
        "&Apply" "適用(&A)"
        "Bold" "太字"
        "Bold Italic" "太字 斜体"
        "&Blue" "青(&B)"
        "Cancel" "キャンセル"
        "&Cancel" "キャンセル"
        "Cannot change to the directory \"%1$s\".\nPermission denied." "フォルダ「%1$s」に移動できません。\nアクセスが許可されていません。"
        "Choose Directory" "フォルダの選択"
        "Cl&ear" "消去(&E)"
        "&Clear Console" "コンソールを消去(&C)"
        "Color" "色"
        "Console" "コンソール"
        "&Copy" "コピー(&C)"
        "Cu&t" "切り取り(&T)"
        "&Delete" "削除(&D)"
        "Details >>" "詳細 >>"
        "Directory \"%1$s\" does not exist." "フォルダ「%1$s」はありません。"
        "&Directory:" "フォルダ(&D):"
        "&Edit" "編集(&E)"
        "Effects" "効果"
        "Error: %1$s" "エラー: %1$s"
        "E&xit" "終了(&X)"
        "&File" "ファイル(&F)"
        "File \"%1$s\" already exists.\nDo you want to overwrite it?" "ファイル「%1$s」は既にあります。\n上書きしますか?"
        "File \"%1$s\" already exists.\n\n" "ファイル「%1$s」は既にあります。\n\n"
        "File \"%1$s\" does not exist." "ファイル「%1$s」はありません。"
        "File \"%1$s\"  does not exist." "ファイル「%1$s」はありません。"
        "File &name:" "ファイル名(&N):"
        "File &names:" "ファイル名(&N):"
        "Files of &type:" "ファイルの種類(&T):"
        "Fi&les:" "ファイル(&L):"
        "&Filter" "絞り込み(&F)"
        "Fil&ter:" "絞り込み(&T):"
        "Font" "フォント"
        "&Font:" "フォント(&F):"
        "Font st&yle:" "スタイル(&Y):"
        "&Green" "緑(&G)"
        "&Help" "ヘルプ(&H)"
        "Hi" "こんにちは"
        "&Hide Console" "コンソールを隠す(&H)"
        "&Ignore" "無視(&I)"
        "Invalid file name \"%1$s\"." "ファイル名「%1$s」は使えません。"
        "Italic" "斜体"
        "Log Files" "ログファイル"
        "&No" "いいえ(&N)"
        "&OK" "OK"
        "OK" "OK"
        "Ok" "OK"
        "Open" "開く"
        "&Open" "開く(&O)"
        "Open Multiple Files" "複数のファイルを開く"
        "P&aste" "貼り付け(&A)"
        "&Quit" "終了(&Q)"
        "&Red" "赤(&R)"
        "Regular" "標準"
        "Replace existing file?" "今あるファイルを置き換えますか?"
        "&Retry" "再試行(&R)"
        "Sample" "見本"
        "&Save" "保存(&S)"
        "Save As" "名前を付けて保存"
        "Save To Log" "ログに保存"
        "Select Log File" "ログファイルの選択"
        "Select a file to source" "読み込むスクリプトの選択"
        "&Selection:" "選択(&S):"
        "&Size:" "サイズ(&S):"
        "Show &Hidden Directories" "隠しフォルダを表示(&H)"
        "Show &Hidden Files and Directories" "隠しファイルと隠しフォルダを表示(&H)"
        "Skip Messages" "以後のメッセージを省略"
        "&Source..." "スクリプトを読み込む(&S)..."
        "Stri&keout" "取り消し線(&K)"
        "Tcl Scripts" "Tcl スクリプト"
        "Tcl for Windows" "Tcl for Windows"
        "Text Files" "テキストファイル"
        "&Underline" "下線(&U)"
        "&Yes" "はい(&Y)"
        "abort" "中止"
        "blue" "青"
        "cancel" "キャンセル"
        "extension" "拡張子"
        "extensions" "拡張子"
        "green" "緑"
        "ignore" "無視"
        "ok" "OK"
        "red" "赤"
        "retry" "再試行"
        "yes" "はい"
    }
}}
)tcl";

}  // namespace

void load_japanese_dialog_texts(Interp& ip) { ip.eval_constant_script(kJapaneseDialogTexts); }

}  // namespace brevant::tk
