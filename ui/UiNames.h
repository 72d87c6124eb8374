// The skin's control names with their ids, and the names of the skin's resources, as the skin
// index gives them. The kit resolves the layouts' control names through UiNamedIds; the other
// two tables name the same things for code that wants a symbol in place of a literal.
#pragma once

#include "soui/SNamedID.h"

// Sorted by name in ordinal order of UTF-16 code units, the order the kit searches in.
constexpr int kUiNamedIdCount = 49;
extern const SOUI::SNamedID::NAMEDVALUE UiNamedIds[kUiNamedIdCount];

// The names of UiNamedIds, in its order.
struct UiWidgetNamesTable {
  LPCWSTR Download;
  LPCWSTR Upload;
  LPCWSTR _name_start;
  LPCWSTR all_edit;
  LPCWSTR all_gamelist;
  LPCWSTR all_radio;
  LPCWSTR btnSwitch;
  LPCWSTR btn_close;
  LPCWSTR btn_min;
  LPCWSTR button1st;
  LPCWSTR button2nd;
  LPCWSTR button3rd;
  LPCWSTR code_p;
  LPCWSTR con;
  LPCWSTR cz_radio;
  LPCWSTR failurerate;
  LPCWSTR game_icon;
  LPCWSTR game_name;
  LPCWSTR ganme;
  LPCWSTR getcode;
  LPCWSTR gif_test;
  LPCWSTR gname;
  LPCWSTR home_radio;
  LPCWSTR img_icon_exclamation;
  LPCWSTR img_icon_information;
  LPCWSTR img_icon_question;
  LPCWSTR iphone;
  LPCWSTR iphonecode;
  LPCWSTR loading_text;
  LPCWSTR me_gamelist;
  LPCWSTR msgicon;
  LPCWSTR msgtext;
  LPCWSTR msgtitle;
  LPCWSTR onconnect;
  LPCWSTR onlogin;
  LPCWSTR radio_iphone;
  LPCWSTR radio_wx;
  LPCWSTR setting_imgbutton;
  LPCWSTR stop_ani_busy;
  LPCWSTR stopjs;
  LPCWSTR subname;
  LPCWSTR tab_login;
  LPCWSTR tab_main;
  LPCWSTR tabtypenav;
  LPCWSTR web_home;
  LPCWSTR webview;
  LPCWSTR wke_view_qq;
  LPCWSTR wke_view_wx;
  LPCWSTR wode_radio;
};
extern const UiWidgetNamesTable UiWidgetNames;

// "TYPE:name" of every resource of the skin, by type.
struct UiResourceNamesTable {
  struct {
    LPCWSTR XML_INIT;
  } UIDEF;
  struct {
    LPCWSTR XML_MAINWND;
    LPCWSTR me_game;
    LPCWSTR all_game;
    LPCWSTR XML_Loading;
    LPCWSTR tabtype_control;
    LPCWSTR xml_connect;
    LPCWSTR xml_connect_complete;
    LPCWSTR XML_login;
    LPCWSTR XML_web;
    LPCWSTR xml_messagebox;
  } LAYOUT;
  struct {
    LPCWSTR string;
    LPCWSTR color;
    LPCWSTR skin;
  } values;
  struct {
    LPCWSTR traymenu_icons;
    LPCWSTR bg_background;
    LPCWSTR left_background;
    LPCWSTR maskwhite;
    LPCWSTR hycz;
    LPCWSTR let_wode;
    LPCWSTR let_game;
    LPCWSTR _2133;
    LPCWSTR sousuo;
    LPCWSTR souobutton;
    LPCWSTR image_loading_png;
    LPCWSTR onconnect;
    LPCWSTR setting;
    LPCWSTR addgame;
    LPCWSTR zanwei;
    LPCWSTR zxkf;
    LPCWSTR ID_DEF_VSCROLL;
    LPCWSTR stop;
    LPCWSTR jiasuwc;
    LPCWSTR msg_background_1;
    LPCWSTR img_information;
    LPCWSTR img_question;
    LPCWSTR img_exclamation;
    LPCWSTR png_blue_button;
    LPCWSTR img_login_iphone;
    LPCWSTR img_login_qq;
    LPCWSTR img_login_wx;
    LPCWSTR img_iphone_ico;
    LPCWSTR img_bg_input;
    LPCWSTR img_icon_code;
    LPCWSTR img_bg_btn_submit;
    LPCWSTR img_bg_qidong;
    LPCWSTR image_close_png;
    LPCWSTR image_minimize_png;
    LPCWSTR image_menu_png;
    LPCWSTR image_kf_png;
    LPCWSTR image_ress_png;
    LPCWSTR image_hx_png;
    LPCWSTR image_home_png;
    LPCWSTR image_me_games_png;
    LPCWSTR image_czzy_png;
    LPCWSTR image_wx_png;
    LPCWSTR image_czsliy_png;
    LPCWSTR image_all_Games_png;
    LPCWSTR image_megaes_bg_png;
    LPCWSTR image_megaes_bg_select_png;
    LPCWSTR image_selectal_png;
    LPCWSTR image_alpha_bg_png;
  } IMG;
  struct {
    LPCWSTR gif_loading;
  } img_game;
  struct {
    LPCWSTR ICON_LOGO;
  } ICON;
  struct {
    LPCWSTR menu_tray;
    LPCWSTR menu_game;
  } SMENU;
};
extern const UiResourceNamesTable UiResourceNames;
